#pragma once
// The splash form: shows the logo and a status line while the update check runs before it, then
// starts the main application and closes.

#include <string>

#include "CheckNewUpdates.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

class TForm1 : public TForm {
public: // published: the children made by the form file, and the handlers it names
    TImage* Image1 = nullptr;
    TLabel* Label1 = nullptr;
    TTimer* Timer1 = nullptr;
    TCheckNewUpdates* cnu = nullptr;
    void Timer1Timer(TComponent* Sender);
    void FormCreate(TComponent* Sender);

public:
    explicit TForm1(TComponent* Owner);

    TNotifyEvent MethodAddress(const std::string& AName) override;
    bool SetPublishedField(const std::string& AName, TComponent* Component) override;
};

extern TForm1* Form1;
