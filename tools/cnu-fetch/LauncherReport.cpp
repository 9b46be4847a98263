/*
 * Works out, one line per step, what a launcher would decide right now. ReportLauncher reads the
 * update component's stored values from the launcher's form resource and reports them. It then
 * judges from the stamp whether a query is due, fetches the query URL in any case, and checks the
 * answer's signature and offer plan before giving a verdict. Every line passes through Line, so
 * text from the form, the network or the system is escaped before it reaches the terminal. A
 * missing stamp is only imagined in memory, dated at the current clock, when its folder would take
 * new files.
 */
#include "LauncherReport.h"
#include "BoxText.h"
#include "TerminalText.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <vector>

#include "CheckNewUpdates.h"
#include "Languages.h"
#include "SignedAnswer.h"
#include "client/IdHTTP.h"
#include "rtl/DateTime.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/FormParser.h"
#include "vcl/FormReader.h"
#include "vcl/FormResource.h"

namespace {

// The launcher's splash form (launcher/Unit1) carries the update check.
const char* const LauncherFormClass = "TForm1";
// FindComponentObject searches the whole parsed form tree for this class name; only the first
// match is used.
const char* const ComponentClass = "TCheckNewUpdates";

// Every line of the report. Much of its text comes from outside: the server's reply bytes quoted
// in the trace's failure reasons, the system's proxy answers, the form's values, the paths, the
// system's error texts: shown through TerminalText, every control byte escaped.
void Line(std::FILE* Out, const std::string& Label, const std::string& Text) {
    // Label and text are escaped together, so a control byte in either one cannot split or forge
    // the line.
    std::fprintf(Out, "%s\n", TerminalText(Label + ": " + Text).c_str());
}

// Bytes on one line, as C writes them: quotes and backslashes escaped, controls and bytes
// above 0x7E as \r, \n, \t or \xHH.
std::string Escaped(const std::string& Bytes) {
    std::string Text = "\"";
    for (char C : Bytes) {
        const unsigned char U = static_cast<unsigned char>(C);
        if (C == '"' || C == '\\') {
            Text += '\\';
            Text += C;
        } else if (U < 0x20 || U > 0x7E) {
            Text += EscapedByte(U);
        } else {
            Text += C;
        }
    }
    return Text + "\"";
}

// Two decimals, so an age of 1.234 prints as "1.23 days".
std::string Days(double Value) {
    char Buffer[64];
    std::snprintf(Buffer, sizeof Buffer, "%.2f days", Value);
    return Buffer;
}

// %g drops trailing zeros: 7.0 prints as "7" and 0.5 as "0.5".
std::string Number(double Value) {
    char Buffer[64];
    std::snprintf(Buffer, sizeof Buffer, "%g", Value);
    return Buffer;
}

// Depth first, testing the object itself before its children; the first match wins, and null means
// the tree holds none.
const TFormObject* FindComponentObject(const TFormObject& Object) {
    if (Object.ClassName == ComponentClass)
        return &Object;
    for (const TFormObject& Child : Object.Children)
        if (const TFormObject* Found = FindComponentObject(Child))
            return Found;
    return nullptr;
}

// The component as the launcher's form file makes it: its own defaults, then the stored
// values. CNU_Visible is left out: it shows or hides the component's window, making it, and the
// placeholder's face decides nothing here.
void ReadSettings(TCheckNewUpdates& Cnu, const std::string& LauncherPath, std::FILE* Out) {
    // Any exception from here on is caught by ReportLauncher and turns into LauncherUnreadable.
    const TFormObject Form = ParseFormText(FindFormResourceIn(LauncherPath, LauncherFormClass));
    const TFormObject* Object = FindComponentObject(Form);
    if (!Object)
        throw std::runtime_error(std::string("its form ") + LauncherFormClass + " holds no " +
                                 ComponentClass);
    // Read as a form of its own: the same conversions and faults as in the launcher's form.
    TFormObject Stored = *Object;
    // Children are dropped so that only the component's own properties are read.
    Stored.Children.clear();
    Stored.Properties.erase(std::remove_if(Stored.Properties.begin(), Stored.Properties.end(),
                                           [](const TFormProperty& Property) {
                                               return SameText(Property.Name, "CNU_Visible");
                                           }),
                            Stored.Properties.end());
    // The stored properties are applied over the defaults Cnu already holds.
    ReadComponent(Cnu, ComponentClass, Stored);
    // This line is written only after reading succeeds, so on a failure the launcher line is
    // followed directly by the error line.
    Line(Out, "form", std::string(LauncherFormClass) + ", object " + Object->Name + ": " +
                          ComponentClass);
}

// As the signature check reads the key text: a text it refuses makes every answer fail.
std::string KeyText(const std::string& Key) {
    // An empty key means the signature is not checked at all, which ReportLauncher also reports.
    if (Key.empty())
        return "none";
    std::vector<TP256Pair> Keys;
    // The parse here only counts the keys and then throws them away. One key reads "set (1 key)"
    // and three read "set (3 keys)".
    if (!ParsePublicKeys(Key, Keys))
        return "set, malformed (every answer fails)";
    return "set (" + std::to_string(Keys.size()) + (Keys.size() == 1 ? " key)" : " keys)");
}

void ReportSettings(const TCheckNewUpdates& Cnu, std::FILE* Out) {
    Line(Out, "server", Cnu.CNU_Server());
    Line(Out, "licence name", Cnu.CNU_LicenceName());
    Line(Out, "software name", Cnu.CNU_SoftwareName());
    // Major 2 and minor 10 read "2.10".
    Line(Out, "version",
         UIntToStr(Cnu.CNU_MajorVersion()) + "." + UIntToStr(Cnu.CNU_MinorVersion()));
    Line(Out, "interval", Number(Cnu.CNU_CheckMaxTimeIntervalInDays()) + " days");
    Line(Out, "probability", "1 in " + std::to_string(Cnu.CNU_Probability()));
    Line(Out, "stamp name", Cnu.CNU_ID());
    Line(Out, "key", KeyText(Cnu.CNU_PublicKey()));
    Line(Out, "system proxy", Cnu.CNU_UseSystemProxy() ? "used" : "not used");
    Line(Out, "https",
         Cnu.CNU_UseHttps() ? "used (TLS, the certificate checked against the system's trust)"
                            : "not used");
    // Read here as the launcher reads them, for this user: what the query would tell the server.
    if (!Cnu.CNU_UseUserLanguages()) {
        // Returns before LanguagesParameter runs, so the user's languages are not read at all.
        Line(Out, "languages", "not sent (CNU_UseUserLanguages is off)");
        return;
    }
    // An empty parameter means no usable language was found, and the query then leaves the
    // parameter out.
    const std::string Parameter = LanguagesParameter(Cnu.CNU_UserLanguages());
    Line(Out, "languages", Parameter.empty() ? std::string("none found (the parameter is left out)")
                                             : "&languages=" + Parameter);
}

// The stamp as the launcher would find it on its next run: a missing one it makes first.
TQueryChance ReportStamp(const TCheckNewUpdates& Cnu, const std::string& LauncherPath,
                         std::FILE* Out) {
    // The stamp path comes from the launcher's own path, not from the current directory.
    const std::string Path = Cnu.CNU_StampPath(LauncherPath);
    Line(Out, "stamp", Path);
    // A single clock reading serves both the imagined stamp and the chance, so an imagined stamp
    // is exactly zero days old.
    const TDateTime Clock = Now();
    TStampReading Stamp = ReadStamp(Path);
    bool MadeNow = false;
    // Only an absent stamp is imagined; unreadable or timeless stamps go to CNU_QueryChance as
    // they were found.
    if (Stamp.Kind == TStampReading::TKind::Absent) {
        if (FolderTakesNewFiles(ExtractFilePath(Path))) {
            MadeNow = true;
            Line(Out, "stamp state", "missing; the launcher would make it now (its folder takes "
                                     "new files), as on a first run");
            // Changed in memory only; no file is written here.
            Stamp.Kind = TStampReading::TKind::Stored;
            Stamp.Value = Clock;
        } else {
            Line(Out, "stamp state", "missing, and its folder takes no new files");
        }
    }
    // Age is in days and is negative for a stamp ahead of the clock, as the Fresh and Future
    // branches show. A Bound below 1 means no query is due.
    const TQueryChance Chance = Cnu.CNU_QueryChance(Stamp, Clock);
    const double Interval = Cnu.CNU_CheckMaxTimeIntervalInDays();
    switch (Chance.Reason) {
    // No state line here; an absent stamp already got one above.
    case TQueryReason::NoStamp:
        break;
    case TQueryReason::Unreadable:
        Line(Out, "stamp state", "unreadable or short (" + Stamp.Reason + ")");
        break;
    case TQueryReason::NotANumber:
        Line(Out, "stamp state", "holds no time");
        break;
    case TQueryReason::Fresh:
        // An imagined stamp already has its "missing" line, so no second state line is added for
        // it.
        if (MadeNow)
            break;
        // A Fresh stamp may still lie slightly ahead of the clock; Days gets the magnitude, so
        // -0.5 prints "0.50 days in the future".
        if (Chance.Age < 0)
            Line(Out, "stamp state", "fresh, " + Days(-Chance.Age) + " in the future");
        else
            Line(Out, "stamp state", "fresh, " + Days(Chance.Age) + " old");
        break;
    case TQueryReason::Stale:
        Line(Out, "stamp state", "stale, " + Days(Chance.Age) + " old");
        break;
    case TQueryReason::Future:
        Line(Out, "stamp state", "in the future, " + Days(-Chance.Age) + " ahead of the clock");
        break;
    }
    const std::string Bound = std::to_string(Chance.Bound);
    // A second switch on the same reason, this time for whether and when a query comes.
    switch (Chance.Reason) {
    case TQueryReason::NoStamp:
        Line(Out, "query due", "every run, with a chance of 1 in " +
                                   std::to_string(Cnu.CNU_Probability()) + "*10+50 = " + Bound +
                                   " (no stamp can be made)");
        break;
    case TQueryReason::Unreadable:
        Line(Out, "query due", "never, until the stamp is removed");
        break;
    case TQueryReason::Fresh:
        // The wait is Interval minus the absolute age: a 7-day interval with an age of 2.5 gives
        // "4.50 days from now".
        Line(Out, "query due", "no, not before " + Days(Interval - std::fabs(Chance.Age)) +
                                   " from now");
        break;
    // Stale, Future and NotANumber all land here as due.
    default:
        Line(Out, "query due", "yes, with a chance of 1 in " + Bound + " (not drawn here)");
        break;
    }
    return Chance;
}

// Builds the client the component itself configures and sends its trace steps out as fetch lines.
// On any exception it sets Failed and returns "NO", the answer a failed check counts as.
// AnsweredURL is updated only on success.
std::string Fetch(const TCheckNewUpdates& Cnu, const std::string& URL, bool& Failed,
                  std::string& AnsweredURL, std::FILE* Out) {
    std::unique_ptr<TIdHTTP> Http = Cnu.CNU_NewHttp();
    // The lambda captures Out by value; it runs during Get, while Http is still alive.
    Http->Trace = [Out](const std::string& Step) { Line(Out, "fetch", Step); };
    try {
        std::string Answer = Http->Get(URL);
        AnsweredURL = Http->AnsweredURL;
        return Answer;
    } catch (const std::exception&) {
        // Its reason is the trace's last line.
        Failed = true;
        return "NO";
    }
}

} // namespace

TLauncherVerdict ReportLauncher(const std::string& LauncherPath, std::FILE* Out) {
    TCheckNewUpdates Cnu(nullptr);
    std::string Path;
    try {
        // ExpandFileName sits inside the try, so its failures also give LauncherUnreadable.
        Path = ExpandFileName(LauncherPath);
        Line(Out, "launcher", Path);
        ReadSettings(Cnu, Path, Out);
    } catch (const std::exception& Error) {
        Line(Out, "cannot read the launcher", Error.what());
        return LauncherUnreadable;
    }
    ReportSettings(Cnu, Out);
    const TQueryChance Chance = ReportStamp(Cnu, Path, Out);
    // Bound 1 means the draw always comes out, and a larger Bound means a 1-in-Bound draw.
    const bool Due = Chance.Bound >= 1;

    const std::string URL = Cnu.CNU_QueryURL();
    Line(Out, "query URL", URL);
    // The fetch runs even when no query is due, but the verdict below still rests on Due.
    if (!Due)
        Line(Out, "fetch", "query not due now; fetched anyway to show the network path");
    bool Failed = false;
    // Starts as URL, so a failed fetch leaves it unchanged.
    std::string AnsweredURL = URL;
    const std::string Answer = Fetch(Cnu, URL, Failed, AnsweredURL, Out);
    if (Failed)
        Line(Out, "answer", "none; the check counts it as NO");
    else
        Line(Out, "answer", std::to_string(Answer.size()) + " bytes " + Escaped(Answer));
    // A different AnsweredURL means the client fell back. This is tested only on success, because
    // after a failure AnsweredURL still equals URL.
    if (!Failed && AnsweredURL != URL)
        Line(Out, "answered over", AnsweredURL + " (the fallback to plain HTTP; the signature is "
                                                 "checked for this URL)");

    // As CNU_Check: a NO is never offered, nor checked.
    const bool No = Answer == "NO";
    // For a NO, a default plan is used and CNU_OfferPlan is never called.
    const TOfferPlan Plan = No ? TOfferPlan() : Cnu.CNU_OfferPlan(Answer, AnsweredURL);
    // The empty key is tested first, so it takes precedence over the plan's Checked flag.
    if (Cnu.CNU_PublicKey().empty())
        Line(Out, "signature", "not checked (no key)");
    else if (!Plan.Checked)
        Line(Out, "signature", "not checked (the answer is NO)");
    else if (Plan.Signature == TSignatureCheck::Valid)
        Line(Out, "signature", "valid");
    else
        Line(Out, "signature",
             std::string("invalid (") + DescribeSignatureCheck(Plan.Signature) + ")");

    // Inside None, the NO case is tested before the plan's refusal, since a NO never reached
    // CNU_OfferPlan.
    switch (Plan.Kind) {
    case TOfferPlan::TKind::None:
        if (No)
            Line(Out, "offer", "none (the answer is NO)");
        else if (Plan.Refusal == TOfferPlan::TRefusal::Signature)
            Line(Out, "offer", "none (the signature does not hold)");
        else if (Plan.Refusal == TOfferPlan::TRefusal::NotUtf8)
            Line(Out, "offer", "none (not UTF-8: " + Plan.RefusalDetail + ")");
        else
            Line(Out, "offer", "none (not an offer: OK~target~message~mode)");
        break;
    case TOfferPlan::TKind::Ask:
        Line(Out, "offer", "a Yes/No box captioned " + Escaped(Plan.Caption) + ": " +
                               Escaped(Plan.Message));
        Line(Out, "open", "on Yes: " + Escaped(Plan.Target));
        break;
    case TOfferPlan::TKind::Inform:
        Line(Out, "offer", "an information box captioned " + Escaped(Plan.Caption) + ": " +
                               Escaped(Plan.Message));
        Line(Out, "open", "after the box: " + Escaped(Plan.Target));
        break;
    }
    // Caption is true, so the caption line is included. WriteBoxText writes nothing for a plan
    // that is not for the wide box.
    WriteBoxText(Plan, true, Out);
    const bool Offers = Plan.Kind != TOfferPlan::TKind::None;
    // Both conditions are needed: a due query with no offer, or an offer while nothing is due,
    // gives LauncherOffersNothing.
    if (Due && Offers) {
        // Bound 1 gives "shown now", while Bound 5 gives "(1 in 5)".
        Line(Out, "verdict", Chance.Bound == 1 ? std::string("an offer would be shown now")
                                               : "an offer would be shown on a run whose draw "
                                                 "comes out (1 in " +
                                                     std::to_string(Chance.Bound) + ")");
        return LauncherWouldOffer;
    }
    Line(Out, "verdict", std::string("nothing would be offered now (") +
                             (Due ? "the answer offers nothing" : "no query is due") + ")");
    return LauncherOffersNothing;
}
