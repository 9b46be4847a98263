// The launcher's whole run on the recording fake: the form read from the shipped form file, the
// update check inside FormCreate before anything is on screen, the splash, and the launch
// sequence of the first tick, asserted in order from the one log of system calls.
#include "Program.h"
#include "Unit1.h"
#include "form_values.h"
#include "rtl/DateTime.h"
#include "rtl/Files.h"
#include "rtl/PathsTesting.h"
#include "rtl/Random.h"
#include "vcl/FormReader.h"
#include "winapi/FakeLog.h"
#include "winapi/WinApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <unistd.h>

namespace {

namespace Fake = Winapi::Fake;

// Stands in for the server: the component's query is recorded and answered from a script. With
// SeedForWin the one-in-N draw is made to come out 0.
std::string ScriptedAnswer = "NO";
bool SeedForWin = false;

class TScriptedUpdates : public TCheckNewUpdates {
public:
    explicit TScriptedUpdates(TComponent* Owner) : TCheckNewUpdates(Owner) {
        if (SeedForWin)
            SetRandSeed(WinningSeed());
    }
    std::string CNU_Fetch(const std::string& URL) override {
        Fake::Record({"Fetch", nullptr, {URL}, {}});
        return ScriptedAnswer;
    }

private:
    static std::uint64_t WinningSeed() {
        for (std::uint64_t S = 1;; ++S) {
            SetRandSeed(S);
            if (Random(5) == 0)
                return S;
        }
    }
};

// The log as lines, with window handles named after their windows in the order made, and timer
// ids numbered in the order armed.
std::vector<std::string> Trace() {
    std::map<long long, std::string> Names{{0, "-"}};
    const char* const Order[] = {"app", "form", "cnu"};
    size_t Made = 0;
    auto Name = [&](long long H) {
        auto It = Names.find(H);
        return It == Names.end() ? std::to_string(H) : It->second;
    };
    std::map<long long, std::string> Timers;
    std::vector<std::string> Lines;
    for (const Fake::TCall& C : Fake::Log()) {
        bool Timer = C.Kind == "SetTimer" || C.Kind == "KillTimer" || C.Kind == "TimerTick";
        if (C.Kind == "SetTimer")
            Timers[C.Numbers.at(0)] = "timer" + std::to_string(Timers.size() + 1);
        long long H = static_cast<long long>(reinterpret_cast<std::uintptr_t>(C.Owner));
        if (C.Kind == "CreateWindow" && Made < 3)
            Names[H] = Order[Made++];
        std::string Line = C.Kind + " " + Name(H);
        for (const std::string& T : C.Texts)
            Line += " '" + T + "'";
        for (size_t I = 0; I < C.Numbers.size(); ++I)
            Line += " " + ((C.Kind == "CreateWindow" && I == 0) ? Name(C.Numbers[I])
                           : (Timer && I == 0)                  ? Timers[C.Numbers[I]]
                                                                : std::to_string(C.Numbers[I]));
        Lines.push_back(Line);
    }
    return Lines;
}

std::string Joined(const std::vector<std::string>& Lines) {
    std::string S;
    for (const std::string& L : Lines)
        S += L + "\n";
    return S;
}

// A stamp of the given age in days next to the launcher.
void WriteStamp(const std::filesystem::path& Dir, double AgeInDays) {
    double Value = Now() - AgeInDays;
    std::string Bytes(8, '\0');
    std::memcpy(&Bytes[0], &Value, 8);
    WriteFileReplacing((Dir / KORVAN_FORM_STAMP_NAME).string(), Bytes);
}

class LauncherRun : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = std::filesystem::temp_directory_path() /
              ("korvan-launcher-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(Dir);
        std::filesystem::create_directories(Dir);
        SetModuleFileNameForTests((Dir / "launcher.exe").string());
        RegisterClass<TScriptedUpdates>("TCheckNewUpdates");
        Fake::Reset();
        ScriptedAnswer = "NO";
        SeedForWin = false;
    }
    void TearDown() override {
        // A run that stopped before the loop: without a main form, Run only tears down what the
        // application still holds (its window), as at the end of a whole run.
        delete Form1;
        Form1 = nullptr;
        ASSERT_EQ(Application->MainForm(), nullptr);
        Application->Run();
        SetModuleFileNameForTests("");
        RegisterClass<TCheckNewUpdates>("TCheckNewUpdates");
        std::filesystem::remove_all(Dir);
    }
    std::string Exe() const { return (Dir / "launcher.exe").string(); }
    std::filesystem::path Dir;
};

// What the log holds before the check: the windows made hidden while the form file is read
// (the component's window, and its parent the form's, when CNU_Visible is written), then
// FormCreate hiding the component and disarming the timer. The form is a captioned popup with
// no system menu and the tool-window extended style (128), owned by the application's window,
// which alone is unowned and so carries the taskbar button.
const std::vector<std::string> LoadAndCreate = {
    "SetDefaultDllDirectories - 2048", // first: no DLL may come from the launcher's folder
    "CreateWindow app 'launcher' - 2227830784 512 384 0 0 0",
    "CreateWindow form '' app 2193620992 192 114 306 122 128",
    "CreateWindow cnu 'cnu' form 1174405120 80 98 100 50 0",
    "ShowWindow cnu 5",      // CNU_Visible = True
    "SetVisible cnu 0",      // visible = False
    "SetTimer - timer1 100", // OnTimer assigned: the system timer runs, no tick before the loop
    "ShowWindow cnu 0",      // FormCreate: CNU_Visible False
    "KillTimer - timer1",    // FormCreate: Timer1 disabled
};

// From re-arming the timer to the end: the splash shown (taskbar window, centred with its outer
// size, activated) and painted, then the first tick's launch sequence.
std::vector<std::string> ShowAndLaunch(const std::string& Exe) {
    std::string Folder = Exe.substr(0, Exe.rfind('/') + 1);
    return {
        "SetTimer - timer2 100", // FormCreate: Timer1 enabled again
        "ShowNoActivate app",
        "SetBounds form 359 323 306 122",
        "SetVisible form 1",
        "LoopRun -",
        "Paint form",
        "FillRect form 0 0 300 100 16777215",
        "TextRect form 'Preparing system ...' 'MS Sans Serif' 203 84 295 97 1 8421504 -11",
        "Draw form 0 0 300 80",
        "TimerTick - timer2",
        "KillTimer - timer2",
        "Sleep - 1000",
        "ProcessMessages -",
        "Paint form",
        "FillRect form 0 0 300 100 16777215",
        "TextRect form 'Starting Korvan ...' 'MS Sans Serif' 211 84 295 97 1 8421504 -11",
        "Draw form 0 0 300 80",
        "Sleep - 500",
        "ShellExecuteA - 'open' '" + Folder + "bin\\zevo.exe' '(null)' '(null)' 5",
        "Sleep - 1000",
        "PostQuit -",
        "LoopEnd -",
        "DestroyWindow cnu",
        "DestroyWindow form",
        "DestroyWindow app",
    };
}

void RunLauncher() {
    EXPECT_EQ(RunProgram(), 0);
    Form1 = nullptr;
}

TEST_F(LauncherRun, FirstRunMakesTheStampAndLaunchesWithoutAQuery) {
    RunLauncher();
    std::vector<std::string> Want = LoadAndCreate;
    for (const std::string& L : ShowAndLaunch(Exe()))
        Want.push_back(L);
    EXPECT_EQ(Joined(Trace()), Joined(Want));
    EXPECT_EQ(std::filesystem::file_size(Dir / KORVAN_FORM_STAMP_NAME), 8u);
}

// The offer comes inside FormCreate, before the splash: the box owned by the component's
// hidden window, then (Yes) the shell opening the target, then the timer re-armed.
TEST_F(LauncherRun, OfferIsShownBeforeTheSplash) {
    if (std::strlen(KORVAN_FORM_PUBLIC_KEY) > 0)
        GTEST_SKIP() << "the form carries a key: its launcher refuses this unsigned offer "
                        "(signed offers are tests/e2e-trusted's)";
    WriteStamp(Dir, KORVAN_FORM_INTERVAL_DAYS + 2);
    SeedForWin = true;
    ScriptedAnswer = "OK~http://korvan.example/new~New version~MB_YESNO";
    Fake::SetMessageBoxAnswer(Winapi::IDYES);
    RunLauncher();
    std::vector<std::string> Want = LoadAndCreate;
    Want.push_back(std::string("Fetch - '") + KORVAN_FORM_QUERY_URL + "'");
    Want.push_back(std::string("MessageBoxA cnu 'New version' '") + KORVAN_FORM_SOFTWARE_NAME + "' 68");
    Want.push_back("ShellExecuteA cnu 'open' 'http://korvan.example/new' '(null)' '(null)' 5");
    for (const std::string& L : ShowAndLaunch(Exe()))
        Want.push_back(L);
    EXPECT_EQ(Joined(Trace()), Joined(Want));
}

bool Has(const std::vector<std::string>& Lines, const std::string& Line) {
    return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

// A system call that fails from its n-th call on.
struct TFailingCall {
    const char* Name;
    const char* Kind;
    int FromCall;
};

// A start that fails while the form is made or in FormCreate ends with status 1, the exception
// caught before the runtime could report it, and nothing ever shown.
TEST_F(LauncherRun, StartFaultsEndQuietlyWithAFailureStatus) {
    const TFailingCall Rows[] = {
        {"no form resource", "FindResource", 1},
        {"application window refused", "CreateWindow", 1},
        {"form window refused", "CreateWindow", 2},
        {"timer refused while the form is read", "SetTimer", 1},
        {"timer refused in FormCreate", "SetTimer", 2},
        {"component's window not hidden in FormCreate", "ShowWindow", 2},
    };
    for (const TFailingCall& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        Fake::Reset();
        Fake::FailOn(Row.Kind, Row.FromCall);
        int Status = -1;
        EXPECT_NO_THROW(Status = RunProgram());
        EXPECT_EQ(Status, 1);
        EXPECT_EQ(Form1, nullptr);
        std::vector<std::string> Lines = Trace();
        EXPECT_FALSE(Has(Lines, "SetVisible form 1")) << Joined(Lines);
        EXPECT_FALSE(Has(Lines, "LoopRun -")) << Joined(Lines);
        EXPECT_TRUE(Fake::CallsOf("MessageBoxA").empty());
        Application->Run(); // what the failed start left: the application's window
    }
}

// A failure inside the launch sequence, after the timer is off, still closes the splash, and
// the run ends as usual.
TEST_F(LauncherRun, LaunchSequenceFailureStillClosesTheSplash) {
    const TFailingCall Rows[] = {
        {"first pause", "Sleep", 1},
        {"shell start", "ShellExecuteA", 1},
        {"last pause", "Sleep", 3},
    };
    for (const TFailingCall& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        Fake::Reset();
        Fake::FailOn(Row.Kind, Row.FromCall);
        RunLauncher();
        std::vector<std::string> Lines = Trace();
        std::vector<std::string> Tail(Lines.end() - std::min<size_t>(Lines.size(), 5), Lines.end());
        EXPECT_EQ(Joined(Tail), Joined({"PostQuit -", "LoopEnd -", "DestroyWindow cnu",
                                        "DestroyWindow form", "DestroyWindow app"}))
            << Joined(Lines);
        EXPECT_TRUE(Has(Lines, "KillTimer - timer2"));
        EXPECT_FALSE(Has(Lines, "TickFailed - timer2")); // the sequence itself ends it
    }
}

TEST_F(LauncherRun, LabelKeepsItsRightEdgeForBothCaptions) {
    Application->Initialize();
    Application->CreateForm(Form1);
    EXPECT_EQ(Form1->Label1->Left() + Form1->Label1->Width(), 295);
    Form1->Label1->SetCaption("Starting Korvan ...");
    EXPECT_EQ(Form1->Label1->Left() + Form1->Label1->Width(), 295);
    EXPECT_LT(Form1->Label1->Width(), 92);
    Form1->Label1->SetCaption("Starting the Korvan desktop suite ...");
    EXPECT_EQ(Form1->Label1->Left() + Form1->Label1->Width(), 295);
    EXPECT_GT(Form1->Label1->Width(), 92);
}

// Every stored value of the shipped form file, read back from the objects after loading.
struct TStoredRow {
    const char* Object;
    const char* Property;
    TPublishedValue Value;
};

TEST_F(LauncherRun, ShippedFormFileGivesEveryStoredValue) {
    Application->Initialize();
    Application->CreateForm(Form1);
    ASSERT_EQ(Application->MainForm(), Form1);
    // The four children, owned by the form, in the file's order, bound to the fields.
    ASSERT_EQ(Form1->ComponentCount(), 4);
    EXPECT_EQ(Form1->Components(0), Form1->Label1);
    EXPECT_EQ(Form1->Components(1), Form1->Image1);
    EXPECT_EQ(Form1->Components(2), Form1->cnu);
    EXPECT_EQ(Form1->Components(3), Form1->Timer1);
    EXPECT_EQ(Form1->Label1->Parent(), Form1);
    EXPECT_EQ(Form1->Image1->Parent(), Form1);
    EXPECT_EQ(Form1->cnu->Parent(), Form1);

    using V = TPublishedValue;
    using I = std::int64_t;
    const TStoredRow Rows[] = {
        {"Form1", "Left", V(I(192))},
        {"Form1", "Top", V(I(114))},
        {"Form1", "ClientWidth", V(I(300))},
        {"Form1", "ClientHeight", V(I(100))},
        {"Form1", "BorderStyle", V(std::string("bsToolWindow"))},
        {"Form1", "BorderIcons", V(I(0))},
        {"Form1", "Caption", V(std::string())},
        {"Form1", "Color", V(std::string("clWhite"))},
        {"Form1", "Font.Name", V(std::string("MS Sans Serif"))},
        {"Form1", "Font.Height", V(I(-11))},
        {"Form1", "Font.Color", V(std::string("clWindowText"))},
        {"Form1", "Font.Charset", V(I(1))},
        {"Form1", "Font.Style", V(I(0))},
        {"Form1", "Position", V(std::string("poScreenCenter"))},
        {"Form1", "OldCreateOrder", V(false)},
        {"Form1", "PixelsPerInch", V(I(96))},
        {"Form1", "TextHeight", V(I(13))},
        {"Label1", "Left", V(I(203))},
        {"Label1", "Top", V(I(84))},
        {"Label1", "Width", V(I(92))},
        {"Label1", "Height", V(I(13))},
        {"Label1", "Alignment", V(std::string("taRightJustify"))},
        {"Label1", "Caption", V(std::string("Preparing system ..."))},
        {"Label1", "Font.Name", V(std::string("MS Sans Serif"))},
        {"Label1", "Font.Height", V(I(-11))},
        {"Label1", "Font.Color", V(std::string("clGray"))},
        {"Label1", "Font.Charset", V(I(1))},
        {"Label1", "Font.Style", V(I(0))},
        {"Label1", "ParentFont", V(false)},
        {"Label1", "AutoSize", V(true)},
        {"Image1", "Left", V(I(0))},
        {"Image1", "Top", V(I(0))},
        {"Image1", "Width", V(I(300))},
        {"Image1", "Height", V(I(80))},
        {"Image1", "AutoSize", V(true)},
        {"cnu", "Left", V(I(80))},
        {"cnu", "Top", V(I(98))},
        {"cnu", "Width", V(I(100))},
        {"cnu", "Height", V(I(50))},
        // The update check's values: the form's own (form_values.h), whatever the maker set.
        {"cnu", "CNU_Server", V(std::string(KORVAN_FORM_SERVER))},
        {"cnu", "CNU_SoftwareName", V(std::string(KORVAN_FORM_SOFTWARE_NAME))},
        {"cnu", "CNU_LicenceName", V(std::string(KORVAN_FORM_LICENCE_NAME))},
        {"cnu", "CNU_MajorVersion", V(I(KORVAN_FORM_MAJOR_VERSION))},
        {"cnu", "CNU_MinorVersion", V(I(KORVAN_FORM_MINOR_VERSION))},
        {"cnu", "CNU_Probability", V(I(KORVAN_FORM_PROBABILITY < 1 ? 1 : KORVAN_FORM_PROBABILITY))},
        {"cnu", "CNU_ID", V(std::string(KORVAN_FORM_STAMP_NAME))},
        {"cnu", "CNU_CheckMaxTimeIntervalInDays", V(static_cast<double>(KORVAN_FORM_INTERVAL_DAYS))},
        {"cnu", "visible", V(false)},
        {"cnu", "CNU_PublicKey", V(std::string(KORVAN_FORM_PUBLIC_KEY))}, // shipped: none
        {"Timer1", "Interval", V(I(100))},
        {"Timer1", "Enabled", V(true)},
    };
    for (const TStoredRow& Row : Rows) {
        TComponent* C =
            std::string(Row.Object) == "Form1" ? Form1 : Form1->FindComponent(Row.Object);
        ASSERT_NE(C, nullptr) << Row.Object;
        EXPECT_EQ(GetPublishedProperty(*C, Row.Property), Row.Value)
            << Row.Object << "." << Row.Property;
    }
    // FormCreate has run: the component hidden, and the handlers bound by name.
    EXPECT_FALSE(Form1->cnu->CNU_Visible());
    EXPECT_TRUE(Form1->OnCreate());
    EXPECT_TRUE(Form1->Timer1->OnTimer());
    // The logo: the JPEG's own size, its bytes the shipped logo's.
    EXPECT_EQ(Form1->Image1->Picture().Width(), 300);
    EXPECT_EQ(Form1->Image1->Picture().Height(), 80);
    std::ifstream Logo(KORVAN_LOGO_FILE, std::ios::binary);
    ASSERT_TRUE(Logo) << KORVAN_LOGO_FILE;
    std::string LogoBytes{std::istreambuf_iterator<char>(Logo), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(Form1->Image1->Picture().Graphic().Data() == LogoBytes)
        << "Image1's Picture.Data is not launcher/logo.jpg (run scripts/make-artwork.sh)";
}

} // namespace
