// A database file on a network file system: recognised by the type of its
// folder's file system, and told at start with the risk and the way out.
#include "datatest.h"

#include "data/sharedfile.h"

namespace pm::test {
namespace {

// statfs f_type values as Linux reports them.
constexpr unsigned long kExt4 = 0xEF53, kTmpfs = 0x01021994, kXfs = 0x58465342, kBtrfs = 0x9123683E;
constexpr unsigned long kNfs = 0x6969, kSmb = 0x517B, kCifs = 0xFF534D42, kSmb2 = 0xFE534D42, kFuse = 0x65735546;

TEST(NetworkFileSystem, TheTypesOfSharedFileSystemsAreNamedAndLocalOnesAreNot)
{
    struct Case { unsigned long type; const char* name; };
    const Case cases[] = {
        {kExt4, ""}, {kTmpfs, ""}, {kXfs, ""}, {kBtrfs, ""},
        {kNfs, "NFS"}, {kSmb, "SMB"}, {kCifs, "SMB/CIFS"}, {kSmb2, "SMB2/SMB3"}, {kFuse, "FUSE (such as sshfs)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetworkFileSystemName(c.type), QString::fromUtf8(c.name)) << std::hex << c.type;
}

class SharedFile : public DataFixture {
protected:
    QStringList probed;
    void UseFileSystem(unsigned long type)
    {
        SetFileSystemProbe([this, type](const QString& folder) -> std::optional<unsigned long> {
            probed << folder;
            return type;
        });
    }
    void TearDown() override { SetFileSystemProbe({}); }
};

TEST_F(SharedFile, AFileOnANetworkDriveIsWarnedOfWithTheRiskAndTheSharedDatabase)
{
    UseFileSystem(kCifs);
    TData& d = Open();
    EXPECT_EQ(probed, QStringList{QFileInfo(path).absolutePath()});   // the folder of the file
    EXPECT_EQ(d.NetworkFileSystem, "SMB/CIFS");
    const QString warning = d.NetworkFileSystemWarning();
    for (const char* says : {"is on a network drive (SMB/CIFS)", "not reliable", "two computers write",
                             "can be corrupted", "shared database", "PostgreSQL", "postgresql://"})
        EXPECT_TRUE(warning.contains(QString::fromUtf8(says))) << says << "\n" << warning.toStdString();
    EXPECT_TRUE(warning.contains(QDir::toNativeSeparators(path)));
    // The database opens and works all the same.
    EXPECT_NO_THROW(d.OrgQuery.Open());
}

TEST_F(SharedFile, AFileOnThisComputersDiskIsNot)
{
    UseFileSystem(kExt4);
    EXPECT_TRUE(Open().NetworkFileSystemWarning().isEmpty());
    // Nor when the type cannot be learnt.
    SetFileSystemProbe([](const QString&) { return std::optional<unsigned long>(); });
    data.reset();
    EXPECT_TRUE(Open().NetworkFileSystemWarning().isEmpty());
    // The real probe on the test's own folder: a local disk here.
    SetFileSystemProbe({});
    data.reset();
    EXPECT_EQ(Open().NetworkFileSystem, NetworkFileSystemOf(path));
}

} // namespace
} // namespace pm::test
