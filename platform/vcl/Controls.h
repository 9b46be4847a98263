#pragma once
// Controls: position and size, parent and visibility; windowed controls own a system window
// that is made on first demand, after any missing parent window.

#include <cstdint>
#include <vector>

#include "vcl/Classes.h"
#include "vcl/WindowSystem.h"
#include "winapi/Handle.h"

class TWinControl;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int Value) { SetBounds(Value, FTop, FWidth, FHeight); }
    void SetTop(int Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
    void SetWidth(int Value) { SetBounds(FLeft, FTop, Value, FHeight); }
    void SetHeight(int Value) { SetBounds(FLeft, FTop, FWidth, Value); }
    // Every change of position or size goes through here.
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);

    TWinControl* Parent() const { return FParent; }
    virtual void SetParent(TWinControl* AParent);

    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);

    const TPublishedTable& Published() const override;
    static const TPublishedTable& ClassPublished();

protected:
    // Hooks for derived controls, called after the change has been stored.
    virtual void BoundsChanged() {}
    virtual void VisibleChanged() {}

private:
    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
    TWinControl* FParent = nullptr;
    bool FVisible = true;
};

// A control without a window of its own, drawn on its parent's.
class TGraphicControl : public TControl {
public:
    using TControl::TControl;
    // Draws the control; the painting layer calls it when the parent window is painted.
    virtual void Paint() {}
};

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;

    // The control's window, made on first demand together with any missing parent window.
    Winapi::HWND Handle();
    bool HandleAllocated() const { return FHandle != nullptr; }
    void HandleNeeded() { Handle(); }
    void DestroyHandle();

    int ControlCount() const { return static_cast<int>(FControls.size()); }
    TControl* Controls(int Index) const { return FControls.at(Index); }

    // A system message for this control's window; return true when handled, with Result set.
    virtual bool WindowMessage(unsigned Msg, std::uintptr_t WParam, std::intptr_t LParam,
                               std::intptr_t& Result) {
        return false;
    }

protected:
    // Fills in the window to be made; derived controls change the style or caption here.
    virtual void CreateParams(TCreateParams& Params);
    void BoundsChanged() override;
    void VisibleChanged() override;

private:
    friend class TControl;
    void InsertControl(TControl* AControl);
    void RemoveControl(TControl* AControl);

    Winapi::HWND FHandle = nullptr;
    std::vector<TControl*> FControls;
};
