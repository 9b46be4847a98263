#include "CheckNewUpdates.h"

#include "SignedAnswer.h"
#include "crypto/Ecdsa.h"
#include "net/HttpError.h"
#include "net/HttpRequest.h"
#include "rtl/DateTime.h"
#include "rtl/Random.h"
#include "rtl/Strings.h"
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
    return (FUseHttps ? "https://" : "http://") + LowerCase(FLicenceName) + "." + LowerCase(FSoftwareName) + "." + FServer +
           "?version=" + UIntToStr(FMajorVersion) + "." + UIntToStr(FMinorVersion);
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
    // The URL is the one the answer came by: the query CNU_Check just sent, or its plain form
    // after the fallback, so an answer signed for https:// never verifies over plain HTTP. A valid
    // signed answer has exactly six fields, the first four signed: the rest reads it as before.
    if (!FPublicKey.empty()) {
        const TSignatureCheck Check =
            CheckSignedAnswer(FPublicKey, SignedUrl(AnsweredURL), Answer, UtcNowSeconds(),
                              Crypto::VerifyP256Sha256);
        Plan.Checked = true;
        Plan.Signature = Check;
        if (Check != TSignatureCheck::Valid) {
            Plan.Refusal = TOfferPlan::TRefusal::Signature;
            return Plan;
        }
    }
    const tstringarray Fields = CNU_Split(Answer, '~');
    if (Fields.size() < 4 || Fields[0] != "OK") {
        Plan.Refusal = TOfferPlan::TRefusal::NotAnOffer;
        return Plan;
    }
    Plan.Kind = Fields[3] == "MB_YESNO" ? TOfferPlan::TKind::Ask : TOfferPlan::TKind::Inform;
    Plan.Target = Fields[1];
    Plan.Message = Fields[2];
    Plan.Caption = FSoftwareName;
    return Plan;
}

void TCheckNewUpdates::CNU_Offer(const std::string& Answer) {
    const TOfferPlan Plan = CNU_OfferPlan(Answer);
    if (Plan.Kind == TOfferPlan::TKind::None)
        return;
    if (Plan.Kind == TOfferPlan::TKind::Ask) {
        if (Winapi::MessageBoxA(Handle(), Plan.Message.c_str(), Plan.Caption.c_str(),
                                Winapi::MB_ICONINFORMATION | Winapi::MB_YESNO) != Winapi::IDYES)
            return;
    } else {
        Winapi::MessageBoxA(Handle(), Plan.Message.c_str(), Plan.Caption.c_str(),
                            Winapi::MB_ICONINFORMATION);
    }
    Winapi::ShellExecuteA(Handle(), "open", Plan.Target.c_str(), nullptr, nullptr,
                          Winapi::SW_SHOW);
}
