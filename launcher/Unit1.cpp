#include "Unit1.h"

#include "rtl/Paths.h"
#include "vcl/FormReader.h"
#include "winapi/WinApi.h"

TForm1* Form1 = nullptr;

namespace {

// The form file names the component's class; make it known to the reader once, at start-up.
const bool ClassesRegistered = (RegisterClass<TCheckNewUpdates>("TCheckNewUpdates"), true);

template <typename T> bool Bind(T*& Field, TComponent* Component, const std::string& Name) {
    Field = dynamic_cast<T*>(Component);
    if (!Field)
        throw EPropertyError("the class of " + Name + " does not fit its field");
    return true;
}

} // namespace

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {
    ReadStoredForm("TForm1");
}

TNotifyEvent TForm1::MethodAddress(const std::string& AName) {
    if (AName == "Timer1Timer")
        return [this](TComponent* Sender) { Timer1Timer(Sender); };
    if (AName == "FormCreate")
        return [this](TComponent* Sender) { FormCreate(Sender); };
    return nullptr;
}

bool TForm1::SetPublishedField(const std::string& AName, TComponent* Component) {
    if (AName == "Image1")
        return Bind(Image1, Component, AName);
    if (AName == "Label1")
        return Bind(Label1, Component, AName);
    if (AName == "Timer1")
        return Bind(Timer1, Component, AName);
    if (AName == "cnu")
        return Bind(cnu, Component, AName);
    return false;
}

// The first tick, once the splash is on screen: start the main application and close.
void TForm1::Timer1Timer(TComponent* Sender) {
    try {
        Timer1->SetEnabled(false); // the sequence runs once
        Winapi::Sleep(1000);
        Label1->SetCaption("Starting Korvan ...");
        Application->ProcessMessages(); // paint the new caption
        Winapi::Sleep(500);
        std::string Path = ExtractFilePath(Application->ExeName()) + "bin\\zevo.exe";
        Winapi::ShellExecuteA(nullptr, "open", Path.c_str(), nullptr, nullptr, Winapi::SW_SHOW);
        Winapi::Sleep(1000);
    } catch (...) {
        // Reported to nobody; but with the timer off, nothing else would ever close the splash.
    }
    Close();
}

// Before anything is on screen: let the component look for an update (its offer, if any, is
// shown on its own), then arm the timer that starts the launch.
void TForm1::FormCreate(TComponent* Sender) {
    cnu->SetCNU_Visible(false);
    Timer1->SetEnabled(false);
    std::string Answer;
    cnu->CNU_Check(true, Answer);
    Timer1->SetEnabled(true);
}
