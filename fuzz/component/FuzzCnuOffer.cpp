// Arbitrary server answers through CNU_Split and the offer, against the recording fake. The first
// byte picks the button the user presses; the rest is the answer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "CheckNewUpdates.h"
#include "winapi/FakeLog.h"
#include "winapi/WinApi.h"

namespace {

void Check(bool Condition) {
    if (!Condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    static TCheckNewUpdates* Cnu = new TCheckNewUpdates(nullptr);
    if (Size == 0)
        return 0;
    const int Buttons[] = {Winapi::IDYES, Winapi::IDNO, Winapi::IDOK, Winapi::IDCANCEL};
    const std::string Answer(reinterpret_cast<const char*>(Data) + 1, Size - 1);

    // Splitting loses nothing: the fields joined again give the text back.
    const tstringarray Fields = Cnu->CNU_Split(Answer, '~');
    std::string Joined;
    for (std::size_t I = 0; I < Fields.size(); ++I)
        Joined += (I ? "~" : "") + Fields[I];
    Check(Joined == Answer);

    Cnu->Handle();
    Winapi::Fake::Reset();
    const int Button = Buttons[Data[0] % 4];
    Winapi::Fake::SetMessageBoxAnswer(Button);
    Cnu->CNU_Offer(Answer);

    // At most one box, then at most one shell call, only for an "OK" answer of four fields,
    // opening exactly its target.
    const auto Boxes = Winapi::Fake::CallsOf("MessageBoxA");
    const auto Shells = Winapi::Fake::CallsOf("ShellExecuteA");
    Check(Winapi::Fake::Log().size() == Boxes.size() + Shells.size());
    const bool Offers = Fields.size() >= 4 && Fields[0] == "OK";
    Check(Boxes.size() == (Offers ? 1u : 0u));
    Check(Shells.size() <= Boxes.size());
    if (!Shells.empty()) {
        Check(Shells[0].Texts[1] == std::string(Fields[1].c_str()));
        Check(Shells[0].Owner == Cnu->Handle());
    }
    // The question opens the target on Yes only; the information box always opens it.
    if (Offers)
        Check(Shells.size() == (Fields[3] != "MB_YESNO" || Button == Winapi::IDYES ? 1u : 0u));
    return 0;
}
