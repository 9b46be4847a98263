#include "CheckNewUpdates.h"

#include "Languages.h"
#include "SignedAnswer.h"
#include "crypto/Ecdsa.h"
#include "locale/UserLanguages.h"
#include "net/HttpError.h"
#include "net/HttpRequest.h"
#include "rtl/DateTime.h"
#include "rtl/Random.h"
#include "rtl/Strings.h"
#include "rtl/Utf8.h"
#include "winapi/WinApi.h"

namespace {

const char* const MakerUpdateServer = "updates.korvan.example/checknewupdates.php";
const char* const MakerWebAddress = "https://korvan.example";

// What a signed answer covers: the query as the request carries it. A query the client refuses
// to send got no answer; an answer handed in for it anyway is checked against an empty URL, which
// no maker's tool signs, rather than letting the refusal escape.
std::string SignedUrl(const std::string& QueryUrl) {
    try {
        return WireUrl(QueryUrl);
    } catch (const EIdHTTPError&) {
        return "";
    }
}

const char ByteOrderMark[] = "\xEF\xBB\xBF";

// "message: cut sequence at byte 3" for a field that is not UTF-8; "" for one that is.
std::string Utf8Fault(const char* Field, const std::string& Text) {
    TUtf8Fault Fault;
    if (CheckUtf8(Text, &Fault))
        return "";
    return std::string(Field) + ": " + Fault.What + " at byte " +
           UIntToStr(static_cast<std::uint32_t>(Fault.Offset));
}

} // namespace

TCheckNewUpdates::TCheckNewUpdates(TComponent* AOwner) : TWinControl(AOwner) {
    // Every component re-seeds the generator; the draw of CNU_Check relies on it.
    Randomize();
    SetWidth(100);
    SetHeight(50);

    FMinorVersion = 0;
    FMajorVersion = 1;
    FProbability = 1;
    FSoftwareName = "Software1";
    FServer = MakerUpdateServer;
    FLicenceName = "public";
    FID = "data.cnu";
    FVisible = true; // the field only: no window is made yet
    FCheckMaxTimeIntervalInDays = 0;

    FLabel = new TLabel(this);
    FLabel->SetParent(this);
    FLabel->SetAlignment(taCenter);
    FLabel->SetCaption(std::string("Check New Updates\r\n") + MakerWebAddress + "\r\nVer 1.0.0");
}

void TCheckNewUpdates::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    // The label is a 50-pixel band across the full width, centred vertically.
    if (FLabel)
        FLabel->SetBounds(0, AHeight / 2 - 25, AWidth, 50);
}

void TCheckNewUpdates::SetCNU_Probability(std::int32_t Value) {
    FProbability = Value < 1 ? 1 : Value;
}

void TCheckNewUpdates::SetCNU_Visible(bool Value) {
    FVisible = Value;
    Winapi::ShowWindow(Handle(), FVisible ? Winapi::SW_SHOW : Winapi::SW_HIDE);
}

std::string TCheckNewUpdates::CNU_QueryURL() const {
    std::string URL = (FUseHttps ? "https://" : "http://") + LowerCase(FLicenceName) + "." +
                      LowerCase(FSoftwareName) + "." + FServer + "?version=" +
                      UIntToStr(FMajorVersion) + "." + UIntToStr(FMinorVersion);
    if (FUseUserLanguages) {
        const std::string Languages = LanguagesParameter(Locale::UserLanguages());
        if (!Languages.empty())
            URL += "&languages=" + Languages;
    }
    return URL;
}


tstringarray TCheckNewUpdates::CNU_Split(const std::string& Text, char Separator) const {
    tstringarray Fields(1);
    for (char C : Text) {
        if (C == Separator)
            Fields.emplace_back();
        else
            Fields.back() += C;
    }
    return Fields;
}

TOfferPlan TCheckNewUpdates::CNU_OfferPlan(const std::string& Answer) const {
    return CNU_OfferPlan(Answer, CNU_AnsweredURL());
}

TOfferPlan TCheckNewUpdates::CNU_OfferPlan(const std::string& Answer,
                                           const std::string& AnsweredURL) const {
    TOfferPlan Plan;
    // An editor's byte-order mark before the answer is no part of it, signed or not.
    const bool Marked = FUseUserLanguages && Answer.rfind(ByteOrderMark, 0) == 0;
    const std::string& Text = Marked ? Answer.substr(sizeof ByteOrderMark - 1) : Answer;
    // The URL is the one the answer came by: the query CNU_Check just sent, or its plain form
    // after the fallback, so an answer signed for https:// never verifies over plain HTTP. A valid
    // signed answer has exactly six fields, the first four signed: the rest reads it as before.
    if (!FPublicKey.empty()) {
        const TSignatureCheck Check =
            CheckSignedAnswer(FPublicKey, SignedUrl(AnsweredURL), Text, UtcNowSeconds(),
                              Crypto::VerifyP256Sha256);
        Plan.Checked = true;
        Plan.Signature = Check;
        if (Check != TSignatureCheck::Valid) {
            Plan.Refusal = TOfferPlan::TRefusal::Signature;
            return Plan;
        }
    }
    const tstringarray Fields = CNU_Split(Text, '~');
    if (Fields.size() < 4 || Fields[0] != "OK") {
        Plan.Refusal = TOfferPlan::TRefusal::NotAnOffer;
        return Plan;
    }
    if (FUseUserLanguages) {
        // A malformed byte would become a character nobody sent, in the box or in the path the
        // shell opens: such an answer offers nothing.
        std::string Fault = Utf8Fault("target", Fields[1]);
        if (Fault.empty())
            Fault = Utf8Fault("message", Fields[2]);
        if (!Fault.empty()) {
            Plan.Refusal = TOfferPlan::TRefusal::NotUtf8;
            Plan.RefusalDetail = Fault;
            return Plan;
        }
        Plan.Wide = true;
        const std::string Languages = LanguagesParameter(Locale::UserLanguages());
        Plan.RightToLeft = IsRightToLeftLanguage(Languages.substr(0, Languages.find(',')));
    }
    Plan.Kind = Fields[3] == "MB_YESNO" ? TOfferPlan::TKind::Ask : TOfferPlan::TKind::Inform;
    Plan.Target = Fields[1];
    Plan.Message = Fields[2];
    // A form's character codes below 256 are bytes: in a caption that is no UTF-8, each is the
    // character of its code (a form's #228 is "ä").
    Plan.Caption = !Plan.Wide || CheckUtf8(FSoftwareName) ? FSoftwareName
                                                          : BytesToUtf8(FSoftwareName);
    return Plan;
}

void TCheckNewUpdates::CNU_Offer(const std::string& Answer) {
    const TOfferPlan Plan = CNU_OfferPlan(Answer);
    if (Plan.Kind == TOfferPlan::TKind::None)
        return;
    // UTF-8 texts go through the wide calls; otherwise the bytes go to the box and the shell as
    // the user's code page reads them.
    const auto MessageBox = Plan.Wide ? Winapi::MessageBoxUtf8 : Winapi::MessageBoxA;
    const auto ShellExecute = Plan.Wide ? Winapi::ShellExecuteUtf8 : Winapi::ShellExecuteA;
    unsigned Type = Winapi::MB_ICONINFORMATION;
    if (Plan.RightToLeft)
        Type |= Winapi::MB_RTLREADING | Winapi::MB_RIGHT;
    if (Plan.Kind == TOfferPlan::TKind::Ask) {
        if (MessageBox(Handle(), Plan.Message.c_str(), Plan.Caption.c_str(),
                       Type | Winapi::MB_YESNO) != Winapi::IDYES)
            return;
    } else {
        MessageBox(Handle(), Plan.Message.c_str(), Plan.Caption.c_str(), Type);
    }
    ShellExecute(Handle(), "open", Plan.Target.c_str(), nullptr, nullptr, Winapi::SW_SHOW);
}
