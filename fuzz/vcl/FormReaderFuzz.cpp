// Arbitrary text through the form-description parser and the reader: every fault must come out
// as EFormError, never as a crash, a leak or another exception. The update-check component is
// known to the reader, as in the launcher, so the shipped form file (a seed) is read to its end.
#include "CheckNewUpdates.h"
#include "vcl/FormParser.h"
#include "vcl/FormReader.h"
#include "vcl/Forms.h"
#include "winapi/FakeLog.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const bool ClassesRegistered = (RegisterClass<TCheckNewUpdates>("TCheckNewUpdates"), true);

class TFuzzForm : public TForm {
public:
    explicit TFuzzForm(TComponent* Owner) : TForm(Owner) {}
    TNotifyEvent MethodAddress(const std::string& AName) override {
        if (AName == "FormCreate" || AName == "Timer1Timer")
            return [](TComponent*) {};
        return nullptr;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    std::string Text(reinterpret_cast<const char*>(Data), Size);
    Winapi::Fake::Reset();
    TFuzzForm Form(nullptr);
    try {
        ReadComponent(Form, "TForm1", Text);
    } catch (const EFormError&) {
    }
    return 0;
}
