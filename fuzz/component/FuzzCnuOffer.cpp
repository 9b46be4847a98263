// Arbitrary server answers through CNU_Split and the offer, against the recording fake. The first
// byte picks the button the user presses; the rest is the answer. What should happen is worked
// out here from the answer alone, with a split of our own, and compared with every call made.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CheckNewUpdates.h"
#include "winapi/FakeLog.h"

namespace {

void Check(bool Condition) {
    if (!Condition)
        __builtin_trap();
}

// The fields between tildes, found by searching for each tilde in turn.
std::vector<std::string> FieldsOf(const std::string& Text) {
    std::vector<std::string> Fields;
    std::size_t Start = 0;
    for (;;) {
        const std::size_t At = Text.find('~', Start);
        if (At == std::string::npos) {
            Fields.push_back(Text.substr(Start));
            return Fields;
        }
        Fields.push_back(Text.substr(Start, At - Start));
        Start = At + 1;
    }
}

// What a system call receives of a text: up to its first zero byte.
std::string AsPassed(const std::string& Text) {
    return std::string(Text.c_str());
}

const char* const Caption = "Korvan Caption";
constexpr long long IconInformation = 0x40, YesNo = 0x04, Show = 5;
constexpr int Yes = 6, No = 7, Ok = 1, Cancel = 2;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    static TCheckNewUpdates* Cnu = [] {
        auto* C = new TCheckNewUpdates(nullptr);
        C->SetCNU_SoftwareName(Caption);
        C->Handle();
        return C;
    }();
    if (Size == 0)
        return 0;
    const int Buttons[] = {Yes, No, Ok, Cancel};
    const int Button = Buttons[Data[0] % 4];
    const std::string Answer(reinterpret_cast<const char*>(Data) + 1, Size - 1);

    const std::vector<std::string> Fields = FieldsOf(Answer);
    const tstringarray Split = Cnu->CNU_Split(Answer, '~');
    Check(Split.size() == Fields.size());
    for (std::size_t I = 0; I < Fields.size() && I < Split.size(); ++I)
        Check(Split[I] == Fields[I]);

    Winapi::Fake::Reset();
    Winapi::Fake::SetMessageBoxAnswer(Button);
    Cnu->CNU_Offer(Answer);
    const auto& Log = Winapi::Fake::Log();

    // An offer: an answer of four fields or more whose first is exactly "OK".
    if (Fields.size() < 4 || Fields[0] != "OK") {
        Check(Log.empty());
        return 0;
    }
    // One box owned by the component's window, with the message and the software name; a
    // question only for a mode of exactly "MB_YESNO".
    const bool Asks = Fields[3] == "MB_YESNO";
    Check(!Log.empty());
    const Winapi::Fake::TCall& Box = Log[0];
    Check(Box.Kind == "MessageBoxA");
    Check(Box.Owner == Cnu->Handle());
    Check(Box.Texts == std::vector<std::string>{AsPassed(Fields[2]), Caption});
    Check(Box.Numbers == std::vector<long long>{Asks ? IconInformation | YesNo : IconInformation});

    // Then the shell opens the target, unless the question was answered otherwise than Yes.
    const bool Opens = !Asks || Button == Yes;
    Check(Log.size() == (Opens ? 2u : 1u));
    if (Opens) {
        const Winapi::Fake::TCall& Shell = Log[1];
        Check(Shell.Kind == "ShellExecuteA");
        Check(Shell.Owner == Cnu->Handle());
        Check(Shell.Texts == std::vector<std::string>{"open", AsPassed(Fields[1]),
                                                      Winapi::Fake::NullText,
                                                      Winapi::Fake::NullText});
        Check(Shell.Numbers == std::vector<long long>{Show});
    }
    return 0;
}
