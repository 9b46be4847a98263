/*
 * Implements the picture control and the timer. TImage keeps a picture, draws it at its own
 * position on the parent's canvas, and after a load resizes itself when AutoSize is on and asks
 * for a repaint. TTimer holds its settings, and every setter calls UpdateTimer, which disarms any
 * running system timer and arms a new one only when enabled, with an interval and a handler. Both
 * publish property tables chained to their base class tables.
 */
#include "vcl/ExtCtrls.h"

#include "vcl/WindowSystem.h"

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner) {}

// The order matters: AdjustSize may move the bounds through SetBounds, and then Invalidate
// repaints the parent with the new picture.
void TImage::LoadPictureData(const std::string& Stored) {
    FPicture.LoadFromStoredData(Stored);
    AdjustSize();
    Invalidate();
}

void TImage::SetAutoSize(bool Value) {
    FAutoSize = Value;
    AdjustSize();
}

// An empty picture leaves the bounds alone even with AutoSize on.
void TImage::AdjustSize() {
    if (FAutoSize && !FPicture.Graphic().Empty())
        SetBounds(Left(), Top(), FPicture.Width(), FPicture.Height());
}

void TImage::Paint(TCanvas& Canvas) {
    // Left and Top are used as the drawing origin because the canvas belongs to the parent window.
    if (!FPicture.Graphic().Empty())
        Canvas.Draw(Left(), Top(), FPicture.Graphic());
}

namespace {

TImage& Image(TComponent& C) {
    return static_cast<TImage&>(C);
}
const TImage& Image(const TComponent& C) {
    return static_cast<const TImage&>(C);
}
TTimer& Timer(TComponent& C) {
    return static_cast<TTimer&>(C);
}
const TTimer& Timer(const TComponent& C) {
    return static_cast<const TTimer&>(C);
}

} // namespace

const TPublishedTable& TImage::ClassPublished() {
    static const TPublishedTable Table{
        &TControl::ClassPublished(),
        {
            PublishedProperty<&TImage::AutoSize, &TImage::SetAutoSize>("AutoSize"),
            {"Picture.Data", TPublishedKind::Binary,
             [](TComponent& C, const TPublishedValue& V) { Image(C).LoadPictureData(AsBinary(V)); },
             [](const TComponent& C) {
                 // Gives back the graphic's stored bytes, the same kind of data that
                 // LoadPictureData takes.
                 return TPublishedValue(TPublishedBinary{Image(C).Picture().Graphic().Data()});
             }},
            PublishedProperty<&TControl::Visible, &TControl::SetVisible>("Visible"),
        }};
    return Table;
}

const TPublishedTable& TImage::Published() const {
    return ClassPublished();
}

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {}

TTimer::~TTimer() {
    if (FTimerId)
        WindowSystem::DisarmTimer(FTimerId);
}

void TTimer::SetEnabled(bool Value) {
    FEnabled = Value;
    UpdateTimer();
}

void TTimer::SetInterval(unsigned Value) {
    FInterval = Value;
    UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent Value) {
    FOnTimer = std::move(Value);
    UpdateTimer();
}

// Always disarms first and then rearms, so any setter, even one storing an unchanged value,
// restarts the count. FTimerId is zeroed before DisarmTimer. Example: SetInterval(0) leaves the
// timer disarmed.
void TTimer::UpdateTimer() {
    if (FTimerId) {
        std::uintptr_t Old = FTimerId;
        FTimerId = 0;
        WindowSystem::DisarmTimer(Old);
    }
    if (FEnabled && FInterval > 0 && FOnTimer)
        FTimerId = WindowSystem::ArmTimer(FInterval, [this] {
            // The handler may change the timer: call a copy.
            TNotifyEvent Handler = FOnTimer;
            // The copy may be empty when OnTimer was cleared; the tick then does nothing.
            if (Handler)
                Handler(this);
        });
}

const TPublishedTable& TTimer::ClassPublished() {
    static const TPublishedTable Table{
        &TComponent::ClassPublished(),
        {
            PublishedProperty<&TTimer::Enabled, &TTimer::SetEnabled>("Enabled"),
            PublishedProperty<&TTimer::Interval, &TTimer::SetInterval>("Interval"),
            {"OnTimer", TPublishedKind::Event,
             [](TComponent& C, const TPublishedValue& V) { Timer(C).SetOnTimer(AsEvent(V)); },
             [](const TComponent& C) {
                 return TPublishedValue(TPublishedEvent{Timer(C).OnTimer()});
             }},
        }};
    return Table;
}

const TPublishedTable& TTimer::Published() const {
    return ClassPublished();
}
