#pragma once
// The picture control and the timer.

#include <cstdint>

#include "vcl/Controls.h"
#include "vcl/Published.h"

class TImage : public TGraphicControl {
public:
    explicit TImage(TComponent* AOwner);

    const TPicture& Picture() const { return FPicture; }
    // Takes the picture as stored with a form (see TPicture).
    void LoadPictureData(const std::string& Stored);
    // With AutoSize the control takes the picture's natural size.
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);

    void Paint(TCanvas& Canvas) override;

    const TPublishedTable& Published() const override;
    static const TPublishedTable& ClassPublished();

private:
    void AdjustSize();

    TPicture FPicture;
    bool FAutoSize = false;
};

// A repeating timer whose ticks arrive through the message loop. Its system timer runs while it
// is enabled, has an interval above 0 and an OnTimer handler.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    unsigned Interval() const { return FInterval; }
    void SetInterval(unsigned Value);
    const TNotifyEvent& OnTimer() const { return FOnTimer; }
    void SetOnTimer(TNotifyEvent Value);

    const TPublishedTable& Published() const override;
    static const TPublishedTable& ClassPublished();

private:
    void UpdateTimer();

    bool FEnabled = true;
    unsigned FInterval = 1000;
    TNotifyEvent FOnTimer;
    std::uintptr_t FTimerId = 0;
};
