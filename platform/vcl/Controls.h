#pragma once
// Controls: position and size, parent and visibility; windowed controls own a system window
// that is made on first demand, after any missing parent window.

#include <cstdint>
#include <vector>

#include "vcl/Classes.h"
#include "vcl/Graphics.h"
#include "vcl/WindowSystem.h"
#include "winapi/Handle.h"

class TWinControl;
struct TPublishedProperty;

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

    // The control's font; with ParentFont (the default) it follows the parent's font.
    const TFont& Font() const { return FFont; }
    void SetFont(const TFont& Value); // also turns ParentFont off
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);

    // Asks for the control to be painted again through the message loop.
    virtual void Invalidate();

    const TPublishedTable& Published() const override;
    static const TPublishedTable& ClassPublished();

protected:
    // Hooks for derived controls, called after the change has been stored.
    virtual void BoundsChanged() {}
    virtual void VisibleChanged() {}
    virtual void FontChanged() {}
    // Takes the parent's font without turning ParentFont off.
    void AdoptFont(const TFont& Value);

private:
    friend class TWinControl; // passes its font on

private:
    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
    TWinControl* FParent = nullptr;
    bool FVisible = true;
    TFont FFont;
    bool FParentFont = true;
    TColor FColor = clBtnFace;
};

// The published Font.Name, Font.Height, Font.Color, Font.Charset, Font.Style and ParentFont.
std::vector<TPublishedProperty> FontProperties();

// A control without a window of its own, drawn on its parent's.
class TGraphicControl : public TControl {
public:
    using TControl::TControl;
    // Draws the control in its parent's coordinates, when the parent window is painted.
    virtual void Paint(TCanvas& Canvas) {}
    void Invalidate() override;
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

    // The size of the area inside the window's frame.
    virtual TSize ClientSize() const { return {Width(), Height()}; }
    // Paints the window: its colour, then the graphic children in order.
    virtual void PaintWindow(TCanvas& Canvas);
    void Invalidate() override;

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
    void FontChanged() override; // passes the font on to children with ParentFont

private:
    friend class TControl;
    void InsertControl(TControl* AControl);
    void RemoveControl(TControl* AControl);

    Winapi::HWND FHandle = nullptr;
    std::vector<TControl*> FControls;
};
