/*
 * Turns the facts a server session gathered into the outcome the user sees. DescribeSession picks
 * the wording by session kind: it hands filing to Filing and approving or paying to Voucher, and
 * words the voucher check and the new organization itself. Small helpers build the sentence
 * pieces: Quarter names the report, Reason says why the session fell short, Answered adds the
 * department's own texts and Refused notes a cleared password. Each branch returns its text early,
 * so the order of the checks decides which case wins when several facts hold. The technical lines
 * are gathered last into the outcome's detail.
 */
#include "session/sessionoutcome.h"

#include "components/formatting.h"

namespace pm {

namespace {

// The quarter is named only when a period was set; a period of 0 or less gives the bare "the
// report".
QString Quarter(const TSessionFacts& f)
{
    return f.period > 0 ? QStringLiteral("the report for the quarter ending ") + FormatDateTime("mm/dd/yyyy", f.period)
                        : QStringLiteral("the report");
}

// Only the first character is uppercased, so a phrase from Quarter can open a sentence; empty text
// comes back unchanged.
QString Capital(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// Why the session ended without its result, as the end of a sentence.
QString Reason(const TSessionFacts& f)
{
    // The suffix is added only when a socket error was recorded; for example, 10061 gives "
    // (connection refused, error 10061)", and 0 gives nothing.
    const QString code = f.socketError ? QStringLiteral(" (%1, error %2)").arg(SocketErrorWords(f.socketError)).arg(f.socketError)
                                       : QString();
    switch (f.end) {
    case TSessionEnd::SocketError:
        // A socket error before the connection was made means the server was never reached. After
        // it, 10060 (which SocketErrorWords calls timed out) reads as the server going silent, and
        // any other error reads as a lost connection.
        if (!f.connected)
            return QStringLiteral("the department's server could not be reached") + code;
        if (f.socketError == 10060)
            return QStringLiteral("the department's server stopped answering") + code;
        return QStringLiteral("the connection to the department's server was lost") + code;
    case TSessionEnd::Stalled:
        return QStringLiteral("the department's server stopped answering");
    case TSessionEnd::ServerClosed:
        return QStringLiteral("the department's server closed the connection before the end of the session");
    case TSessionEnd::Cancelled:
        return f.connected ? QStringLiteral("the connection was cancelled before the department answered")
                           : QStringLiteral("the connection was cancelled");
    case TSessionEnd::Failed:
        return f.failure.isEmpty() ? QStringLiteral("the session failed")
                                   : QStringLiteral("the session failed (") + f.failure + ")";
    case TSessionEnd::LoginRefused:
        return QStringLiteral("the department refused the password");
    // Normal and None leave the switch and fall to the closing sentence.
    case TSessionEnd::Normal:
    case TSessionEnd::None:
        break;
    }
    return QStringLiteral("the department ended the session without it");
}

// " The department answered: ..." when it said anything.
QString Answered(const TSessionFacts& f)
{
    if (f.serverTexts.isEmpty())
        return QString();
    QStringList texts;
    // Blank texts are dropped and the rest are trimmed, so ["  Busy", ""] yields " The department
    // answered: Busy."; when nothing is left, the sentence is left out.
    for (const QString& t : f.serverTexts)
        if (!t.trimmed().isEmpty())
            texts << t.trimmed();
    if (texts.isEmpty())
        return QString();
    QString joined = texts.join(QStringLiteral(" "));
    if (!joined.endsWith('.') && !joined.endsWith('!') && !joined.endsWith('?'))
        joined += '.';
    return QStringLiteral(" The department answered: ") + joined;
}

QString Refused(const TSessionFacts& f)
{
    return f.passwordCleared ? QStringLiteral(" The stored password was cleared; the next voucher check asks for it.")
                             : QString();
}

// The checks run from most to least certain. Confirmation comes first, so a confirmed filing reads
// as filed even if the session failed later. Then come a refused login, no connection and a report
// not sent whole, all of which can be retried. Only a report sent whole but unconfirmed is marked
// uncertain.
TSessionOutcome Filing(const TSessionFacts& f)
{
    TSessionOutcome o;
    if (f.confirmed) {
        o.filing = TFilingResult::Confirmed;
        o.done = true;
        o.text = Capital(Quarter(f)) + QStringLiteral(" was filed. The department confirmed receipt at ")
                 + FormatDateTime("h:nn AM/PM", f.confirmedAt) + '.';
        return o;
    }
    if (f.loginRefused) {
        o.filing = TFilingResult::Refused;
        o.text = QStringLiteral("The report was NOT filed: the department refused the password.") + Refused(f)
                 + QStringLiteral(" Check the password and file again.");
        return o;
    }
    if (!f.connected) {
        o.filing = TFilingResult::NotSent;
        o.text = QStringLiteral("The report was NOT filed: ") + Reason(f) + QStringLiteral(". Nothing was sent.");
        return o;
    }
    if (!f.requestsSent) {
        o.filing = TFilingResult::NotSent;
        o.text = QStringLiteral("The report was NOT filed: ") + Reason(f)
                 + QStringLiteral(". It was not sent whole, so the department cannot file it; file it again.");
        return o;
    }
    // Example: connected, all requests sent, end Stalled and no confirmation lands here with
    // SentUnconfirmed and uncertain set, and the text warns that filing again may send it twice.
    o.filing = TFilingResult::SentUnconfirmed;
    o.uncertain = true;
    o.text = QStringLiteral("The department did not confirm receipt. The report is not marked filed, but it may "
                            "have arrived: ")
             + Reason(f) + QStringLiteral(". Ask the department whether it received ") + Quarter(f)
             + QStringLiteral(" before you file it again; filing again may send it twice.") + Answered(f);
    return o;
}

// Approving and paying share one flow, and the wording is picked by whether the kind is
// skPayVoucher. The verdict compares the voucher's status in the closing download with its status
// when the transaction began. Both statuses are uppercased before they are compared.
TSessionOutcome Voucher(const TSessionFacts& f)
{
    const bool pay = f.kind == skPayVoucher;
    const QString number = QString::number(f.voucherNumber);
    const QString voucher = QStringLiteral("Voucher ") + number;
    const QString notDone = voucher + (pay ? QStringLiteral(" was NOT paid: ") : QStringLiteral(" was NOT approved: "));
    TSessionOutcome o;
    if (f.loginRefused) {
        o.text = notDone + QStringLiteral("the department refused the password.") + Refused(f);
        return o;
    }
    if (!f.connected) {
        o.text = notDone + Reason(f) + QStringLiteral(". Nothing was sent.");
        return o;
    }
    // Without the closing download the result is unknown, so the user is sent to Check before
    // repeating the action.
    if (!f.vouchersReceived) {
        o.uncertain = true;
        o.text = QStringLiteral("The department did not say whether voucher ") + number
                 + (pay ? QStringLiteral(" was paid: ") : QStringLiteral(" was approved: ")) + Reason(f)
                 + (pay ? QStringLiteral(". Press Check to see its status before you pay it again.")
                        : QStringLiteral(". Press Check to see its status before you approve it again."))
                 + Answered(f);
        return o;
    }
    const QString status = f.voucherStatus.toUpper();
    // An empty status means the voucher was missing from the downloaded list, which again leaves
    // the result unknown.
    if (status.isEmpty()) {
        o.uncertain = true;
        o.text = QStringLiteral("The department's list does not hold voucher ") + number
                 + QStringLiteral(" any more: whether it was ") + (pay ? "paid" : "approved")
                 + QStringLiteral(" is not known.") + Answered(f);
        return o;
    }
    // Status "V" is reported as voided, whichever action was asked for.
    if (status == "V") {
        o.text = notDone + QStringLiteral("the department has voided it.") + Answered(f);
        return o;
    }
    const QString before = f.voucherStatusBefore.toUpper();
    if (pay) {
        // When paying, "I" or "D" count as paid; if the earlier status was already one of them,
        // done is reset because nothing was paid now. Example: before "A" and now "I" gives "is
        // now paid" with done true. Now "A" reads as awaiting payment, and any other status as
        // awaiting approval.
        o.done = status == "I" || status == "D";
        if (o.done && (before == "I" || before == "D"))
            o.done = false, o.text = voucher + QStringLiteral(" was already paid; nothing was paid now.") + Answered(f);
        else if (o.done)
            o.text = voucher + QStringLiteral(" is now paid.");
        else if (status == "A")
            o.text = voucher + QStringLiteral(" is still awaiting payment.") + Answered(f);
        else
            o.text = voucher + QStringLiteral(" is still awaiting approval; it cannot be paid yet.") + Answered(f);
    } else {
        // When approving, any status but "N" counts as approved. An empty earlier status is
        // treated like "N", so only a known earlier status other than "N" gives "already
        // approved".
        o.done = status != "N";
        if (o.done && !before.isEmpty() && before != "N")
            o.done = false, o.text = voucher + QStringLiteral(" was already approved.") + Answered(f);
        else
            o.text = o.done ? voucher + QStringLiteral(" is now approved.")
                            : voucher + QStringLiteral(" is still awaiting approval.") + Answered(f);
    }
    return o;
}

} // namespace

QString SocketErrorWords(int code)
{
    // Numbers not listed fall back to "socket error"; Reason still shows the number itself.
    switch (code) {
    case 10061: return QStringLiteral("connection refused");
    case 11001: return QStringLiteral("server name not found");
    case 10060: return QStringLiteral("timed out");
    case 10054: return QStringLiteral("connection reset");
    case 10013: return QStringLiteral("access denied");
    case 10055: return QStringLiteral("out of buffer space");
    case 10050: return QStringLiteral("network down");
    case 10049: return QStringLiteral("address not available");
    case 10048: return QStringLiteral("address in use");
    default: return QStringLiteral("socket error");
    }
}

TSessionOutcome DescribeSession(const TSessionFacts& f)
{
    TSessionOutcome o;
    switch (f.kind) {
    case skFileReport:
        o = Filing(f);
        break;
    case skApproveVoucher:
    case skPayVoucher:
        o = Voucher(f);
        break;
    // A voucher check is done only when the session ended Normal; otherwise the text points to the
    // list kept from the last check.
    case skCheckVouchers:
        if (f.loginRefused) {
            o.text = QStringLiteral("The vouchers were NOT checked: the department refused the stored password.") + Refused(f);
        } else if (f.end == TSessionEnd::Normal) {
            o.done = true;
            o.text = QStringLiteral("The vouchers were checked: the department lists %1 voucher(s).").arg(f.vouchersListed);
        } else {
            o.text = QStringLiteral("The vouchers were NOT checked: ") + Reason(f)
                     + QStringLiteral(". The list shows the vouchers of the last check.");
        }
        break;
    case skNewOrganization: {
        const QString org = QStringLiteral("The organization ") + f.fileNumber;
        // The organization counts as added only when its data arrived and the login was not
        // refused, and its name is shown in parentheses only when one came. A Normal end without
        // data gets its own reason instead of Reason's closing sentence.
        if (f.organizationDataReceived && !f.loginRefused) {
            o.done = true;
            o.text = org + (f.organizationName.isEmpty() ? QString() : " (" + f.organizationName + ")")
                     + QStringLiteral(" was added.");
        } else if (f.loginRefused) {
            o.text = org + QStringLiteral(" was NOT added: the department refused the password. Check the file "
                                          "number and the password and try again.");
        } else {
            o.text = org + QStringLiteral(" was NOT added: ")
                     + (f.end == TSessionEnd::Normal ? QStringLiteral("the department sent no registration data for it")
                                                     : Reason(f))
                     + QStringLiteral(". Try again later.");
        }
        break;
    }
    }
    // For every kind, the refusal flag and the failure are copied out, and detail holds "Server
    // Login Failed." and then the logged failure, one per line; with neither, detail is empty.
    o.loginRefused = f.loginRefused;
    o.failure = f.failure;
    QStringList detail;
    if (f.loginRefused)
        detail << QStringLiteral("Server Login Failed.");
    if (!f.failure.isEmpty())
        detail << f.failure;
    o.detail = detail.join('\n');
    return o;
}

// Both the date and the time come from the same startedOn value.
QString UnconfirmedFilingQuestion(const TFilingAttempt& last)
{
    return QStringLiteral("The last attempt to file this report, on %1 at %2, ended without the department's "
                          "confirmation: the report may have arrived.\n\nFiling it again may send it twice. Ask the "
                          "department first whether it received the report.\n\nFile it again?")
        .arg(FormatDateTime("mm/dd/yyyy", last.startedOn), FormatDateTime("h:nn AM/PM", last.startedOn));
}

} // namespace pm
