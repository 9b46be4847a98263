#pragma once
// TCheckNewUpdates: a control that a product drops on a form to look, now and then, for a newer
// version on the maker's update server, and to offer it to the user. The host form calls
// CNU_Check; everything else is configuration, stored with the form.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CheckPlan.h"
#include "vcl/Controls.h"
#include "vcl/Published.h"
#include "vcl/StdCtrls.h"

using tstringarray = std::vector<std::string>;

class TIdHTTP;

class TCheckNewUpdates : public TWinControl {
public:
    explicit TCheckNewUpdates(TComponent* AOwner);
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

    // Decides from the stamp file, the clock and a one-in-N draw whether to ask the server; if
    // so, asks it and, with ShowDialogs, offers what it names. Answer is "NO" or the server's
    // text. Never throws.
    void CNU_Check(bool ShowDialogs, std::string& Answer);

    // The stamp file of the executable ExeFileName: CNU_ID in its folder.
    std::string CNU_StampPath(const std::string& ExeFileName) const;
    // Whether this run queries, and with what chance, for the stamp as read (ReadStamp) at Now.
    TQueryChance CNU_QueryChance(const TStampReading& Stamp, TDateTime Now) const;

    // The query for the configured licence, product, server and version; with
    // CNU_UseUserLanguages, followed by the user's languages (Languages.h) where any are found.
    std::string CNU_QueryURL() const;
    // The user's languages as the query sends them; empty, and nothing read, when
    // CNU_UseUserLanguages is False.
    std::vector<std::string> CNU_UserLanguages() const;
    // The HTTP client as the query uses it: with a key, an https:// query may fall back to plain
    // HTTP when no TLS session can be made (the answer's signature still decides).
    std::unique_ptr<TIdHTTP> CNU_NewHttp() const;
    // The server's answer for URL, or "NO" on any failure; records the URL that carried it
    // (CNU_AnsweredURL). Virtual so that tests can stand in for the server.
    virtual std::string CNU_Fetch(const std::string& URL);
    // The URL that carried the last answer of CNU_Fetch: the query URL, or its http:// form after
    // the fallback. CNU_QueryURL() when no answer came.
    std::string CNU_AnsweredURL() const;
    // The fields between separators: k separators always give k + 1 fields.
    tstringarray CNU_Split(const std::string& Text, char Separator) const;
    // Shows the update that an "OK~target~message~mode" answer names, and opens its target.
    // With CNU_PublicKey set (one key or several), only an answer signed with the private half of
    // one of them for this component's query, as its request carries it (WireUrl of
    // CNU_QueryURL), and not yet expired; any other answer offers nothing.
    void CNU_Offer(const std::string& Answer);
    // What CNU_Offer would show and open for Answer, deciding everything but the user's reply;
    // a signature is checked for the URL that carried it (CNU_AnsweredURL, or AnsweredURL).
    TOfferPlan CNU_OfferPlan(const std::string& Answer) const;
    TOfferPlan CNU_OfferPlan(const std::string& Answer, const std::string& AnsweredURL) const;

    // Published properties.
    const std::string& CNU_Server() const { return FServer; }
    void SetCNU_Server(const std::string& Value) { FServer = Value; }
    const std::string& CNU_SoftwareName() const { return FSoftwareName; }
    void SetCNU_SoftwareName(const std::string& Value) { FSoftwareName = Value; }
    const std::string& CNU_LicenceName() const { return FLicenceName; }
    void SetCNU_LicenceName(const std::string& Value) { FLicenceName = Value; }
    std::uint32_t CNU_MajorVersion() const { return FMajorVersion; }
    void SetCNU_MajorVersion(std::uint32_t Value) { FMajorVersion = Value; }
    std::uint32_t CNU_MinorVersion() const { return FMinorVersion; }
    void SetCNU_MinorVersion(std::uint32_t Value) { FMinorVersion = Value; }
    std::int32_t CNU_Probability() const { return FProbability; }
    void SetCNU_Probability(std::int32_t Value); // never below 1
    const std::string& CNU_ID() const { return FID; }
    void SetCNU_ID(const std::string& Value) { FID = Value; }
    double CNU_CheckMaxTimeIntervalInDays() const { return FCheckMaxTimeIntervalInDays; }
    void SetCNU_CheckMaxTimeIntervalInDays(double Value) { FCheckMaxTimeIntervalInDays = Value; }
    bool CNU_Visible() const { return FVisible; }
    void SetCNU_Visible(bool Value); // shows or hides the own window, making it if need be
    // The maker's P-256 public key as 128 lowercase hex digits (X then Y); empty: answers are
    // not checked. A key that is set but malformed makes every offer fail.
    const std::string& CNU_PublicKey() const { return FPublicKey; }
    void SetCNU_PublicKey(const std::string& Value) { FPublicKey = Value; }
    // Whether the query goes through the proxy the system's settings name for it (the user's
    // Internet settings, else the machine's WinHTTP setting; http_proxy natively). False: a
    // direct connection, and no setting is read.
    bool CNU_UseSystemProxy() const { return FUseSystemProxy; }
    void SetCNU_UseSystemProxy(bool Value) { FUseSystemProxy = Value; }
    // Whether the query goes over TLS: "https://", port 443 unless CNU_Server names one, the
    // server's certificate checked against the system's trust. False: plain HTTP as always, and
    // nothing of TLS is loaded.
    bool CNU_UseHttps() const { return FUseHttps; }
    void SetCNU_UseHttps(bool Value) { FUseHttps = Value; }
    // Whether the query names the user's display languages, so the server can answer in one of
    // them, and the answer is read as UTF-8 (a leading byte-order mark dropped) and shown and
    // opened through the system's wide-character calls, right to left for such a first language.
    // An answer that is not valid UTF-8 offers nothing. False: the query, the box and the shell
    // call as always, and the language list is never read.
    bool CNU_UseUserLanguages() const { return FUseUserLanguages; }
    void SetCNU_UseUserLanguages(bool Value) { FUseUserLanguages = Value; }

    // The placeholder label.
    TLabel* Label() const { return FLabel; }

    const TPublishedTable& Published() const override;
    static const TPublishedTable& ClassPublished();

protected:
    // For a CNU_Fetch that stands in for the server: the URL its answer came by.
    void CNU_SetAnsweredURL(const std::string& URL) { FAnsweredURL = URL; }

private:
    std::uint32_t FMinorVersion = 0;
    std::uint32_t FMajorVersion = 0;
    std::int32_t FProbability = 1;
    std::string FSoftwareName;
    std::string FServer;
    std::string FLicenceName;
    std::string FID;
    bool FVisible = true;
    double FCheckMaxTimeIntervalInDays = 0;
    TLabel* FLabel = nullptr;
    std::string FPublicKey;
    bool FUseSystemProxy = false;
    bool FUseHttps = false;
    bool FUseUserLanguages = false;
    std::string FAnsweredURL;
};
