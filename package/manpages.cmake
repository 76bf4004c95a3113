# The manual pages of the commands, made when the package is made (this runs
# in the install step that cpack drives): help2man reads each command's
# --help and --version, with no display and no desktop in its environment,
# and the page goes gzipped into the folder that install(FILES) takes it
# from. Set before including: PM_HELP2MAN (empty when it was not found),
# PM_MAN_DIR.

# pm_manpage(COMMAND EXECUTABLE DESCRIPTION INCLUDE): COMMAND.1.gz, written
# from EXECUTABLE run under the command's own name (its --help says
# "Usage: COMMAND"), with the sections of the include file added.
function(pm_manpage command executable description include)
  if(NOT PM_HELP2MAN)
    message(FATAL_ERROR "help2man is missing, and the package needs it for the manual page of ${command}: "
                        "install it (scripts/deps.sh does) and configure the build folder again")
  endif()
  file(MAKE_DIRECTORY ${PM_MAN_DIR})
  set(link ${PM_MAN_DIR}/${command})
  file(REMOVE ${link} ${PM_MAN_DIR}/${command}.1 ${PM_MAN_DIR}/${command}.1.gz)
  file(CREATE_LINK ${executable} ${link} SYMBOLIC)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM LC_ALL=C.UTF-8
            ${PM_HELP2MAN} --no-info --name=${description} --include=${include}
                           --output=${PM_MAN_DIR}/${command}.1 ${link}
    RESULT_VARIABLE status
    ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT EXISTS ${PM_MAN_DIR}/${command}.1)
    message(FATAL_ERROR "help2man could not write the manual page of ${command} from \"${command} --help\": ${errors}")
  endif()
  execute_process(COMMAND gzip -9nf ${PM_MAN_DIR}/${command}.1 RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the manual page of ${command} could not be compressed with gzip")
  endif()
  file(REMOVE ${link})
endfunction()
