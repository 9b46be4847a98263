#pragma once
// What one run of the update check decides, apart from doing it: whether it queries (from the
// stamp file, the clock and the settings) and what an answer would offer. CNU_Check and
// CNU_Offer act on these; the maker's support tool only reports them, so both read a launcher
// the same way.

#include <cstdint>
#include <string>

#include "SignedAnswer.h"
#include "rtl/DateTime.h"

// The stamp file as the check reads it.
struct TStampReading {
    enum class TKind { Absent, Unreadable, Stored };
    TKind Kind = TKind::Absent;
    TDateTime Value = 0; // Stored: the time it holds
    std::string Reason;  // Unreadable: the system's reason (short, locked, read-only...)
};

// Reads the stamp file at Path without changing it.
TStampReading ReadStamp(const std::string& Path);

enum class TQueryReason {
    NoStamp,    // none could be made: every run draws, with a tenfold smaller chance
    Unreadable, // no query until the file is removed
    Fresh,      // younger than the interval
    Stale,      // at least the interval old
    Future,     // at least the interval ahead of the clock
    NotANumber, // a stored value that is no time: the draw may repair it
};

struct TQueryChance {
    TQueryReason Reason = TQueryReason::Fresh;
    std::int32_t Bound = 0; // a query with a chance of 1 in Bound; 0: no query this run
    TDateTime Age = 0;      // Fresh, Stale, Future: the clock minus the stored time, in days
};

// The chance for the stamp as read, the clock at Now, the interval in days and the probability
// setting N (1 in N once the interval has passed; 1 in N * 10 + 50 without a stamp).
TQueryChance QueryChance(const TStampReading& Stamp, TDateTime Now, double IntervalDays,
                         std::int32_t Probability);

// What an answer would offer: a Yes/No box whose Yes opens the target, an information box
// followed by opening the target, or nothing.
struct TOfferPlan {
    enum class TKind { None, Ask, Inform };
    enum class TRefusal { None, Signature, NotAnOffer, NotUtf8 };
    TKind Kind = TKind::None;
    bool Checked = false;                               // a key is set: the signature was checked
    TSignatureCheck Signature = TSignatureCheck::Valid; // Checked: its verdict
    TRefusal Refusal = TRefusal::None;                  // Kind None: why nothing is offered
    std::string RefusalDetail; // NotUtf8: the field and the fault, "message: surrogate at byte 4"
    bool Wide = false;         // the texts are UTF-8, for the system's wide-character calls
    bool RightToLeft = false;  // Wide: the box reads right to left
    std::string Message;
    std::string Caption;
    std::string Target;
};
