#pragma once
// Forms and the application object.

#include <string>

#include "vcl/Controls.h"
#include "vcl/Published.h"

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
enum TPosition { poDesigned, poDefault, poScreenCenter };

// A top-level window. A form class reads its stored description when it is created (see
// ReadStoredForm), so its children and settings come from the form file.
class TForm : public TWinControl {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    int ClientWidth() const { return FClientWidth; }
    int ClientHeight() const { return FClientHeight; }
    void SetClientWidth(int Value);
    void SetClientHeight(int Value);
    TSize ClientSize() const override { return {FClientWidth, FClientHeight}; }

    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle Value);
    int BorderIcons() const { return FBorderIcons; } // TBorderIcon bits
    void SetBorderIcons(int Value);
    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& Value) { FCaption = Value; }
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition Value) { FPosition = Value; }
    const TNotifyEvent& OnCreate() const { return FOnCreate; }
    void SetOnCreate(TNotifyEvent Value) { FOnCreate = std::move(Value); }
    // Kept as stored; the form is laid out at 96 pixels per inch.
    int PixelsPerInch() const { return FPixelsPerInch; }
    int TextHeight() const { return FTextHeight; }
    bool OldCreateOrder() const { return FOldCreateOrder; }

    // Makes the form visible (centred first when its Position asks for it) and activates it.
    void Show();
    // Closes the form; closing the application's main form ends the application.
    void Close();

    const TPublishedTable& Published() const override;
    static const TPublishedTable& ClassPublished();
    bool WindowMessage(unsigned Msg, std::uintptr_t WParam, std::intptr_t LParam,
                       std::intptr_t& Result) override;

protected:
    // Reads the form class's stored description from the executable's resources into this form,
    // then runs OnCreate. Form classes call it at the end of their constructor.
    void ReadStoredForm(const std::string& ClassName);
    void CreateParams(TCreateParams& Params) override;

private:
    void UpdateOuterSize();
    // The window style and extended style that the border style and icons give.
    void FrameParams(TCreateParams& Params) const;

    int FClientWidth = 0;
    int FClientHeight = 0;
    TFormBorderStyle FBorderStyle = bsSizeable;
    int FBorderIcons = biSystemMenu | biMinimize | biMaximize;
    std::string FCaption;
    TPosition FPosition = poDesigned;
    TNotifyEvent FOnCreate;
    int FPixelsPerInch = 96;
    int FTextHeight = 13;
    bool FOldCreateOrder = false;
    std::string FClassName;
    bool FCentred = false;
};

// The application: owns the forms, carries the taskbar button (a window of its own, never seen,
// titled from the executable's name, with MAINICON) and runs the message loop.
class TApplication : public TComponent {
public:
    TApplication();

    void Initialize();
    // Creates a form owned by the application; the first one created becomes the main form.
    template <typename T> void CreateForm(T*& Reference) {
        T* Form = new T(this);
        Reference = Form;
        if (!FMainForm)
            FMainForm = Form;
    }
    // Shows the main form and runs the message loop until it closes; then the forms and the
    // application's window are destroyed.
    void Run();
    // Handles the messages waiting now (painting, say) and returns.
    void ProcessMessages();
    void Terminate();
    bool Terminated() const { return FTerminated; }

    TForm* MainForm() const { return FMainForm; }
    // The full path of the running executable.
    std::string ExeName() const;
    // The executable's file name without its extension.
    std::string Title() const;
    Winapi::HWND Handle();

private:
    friend class TForm;
    // A form going away is no longer the main form.
    void FormDestroyed(TForm* Form) {
        if (FMainForm == Form)
            FMainForm = nullptr;
    }

    TForm* FMainForm = nullptr;
    bool FTerminated = false;
    Winapi::HWND FHandle = nullptr;
};

extern TApplication* const Application;

// The stored identifiers of the enumerations; each throws EPropertyError for an unknown one.
TFormBorderStyle BorderStyleFromIdent(const std::string& Name);
int BorderIconsFromIdents(const std::vector<std::string>& Names);
TPosition PositionFromIdent(const std::string& Name);
