/*
 * Turns proxy text from system settings, PAC answers and environment variables into TEntry lists,
 * and decides whether a host is exempted by a bypass or no_proxy list. ParseList and
 * ParseServerList use Split to cut the text into words. ReadWinHttpWord and ParseHostPort check
 * each word and build an entry through Via. Bypassed uses SplitBypassEntry and WildcardMatch, and
 * NoProxy does label-bounded suffix matching. No state is shared between calls, and every
 * comparison runs on text lowercased by Lower.
 */
#include "proxy/ProxyRules.h"

#include <cctype>

namespace Proxy {

namespace {

// Takes its argument by value and returns a lowercased copy; the cast to unsigned char keeps
// std::tolower defined for bytes above 127.
std::string Lower(std::string Text) {
    for (char& C : Text) {
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    }
    return Text;
}

bool IsSpace(char C) {
    return C == ' ' || C == '\t' || C == '\r' || C == '\n';
}

// The pieces of Text between any of the Separators, empty ones left out.
std::vector<std::string> Split(const std::string& Text, const std::string& Separators) {
    // Runs of separators, and separators at either end, yield no empty pieces: Split(";a;;b", ";")
    // gives {"a", "b"}.
    std::vector<std::string> Result;
    std::string Piece;
    for (char C : Text) {
        if (Separators.find(C) != std::string::npos) {
            if (!Piece.empty()) {
                Result.push_back(Piece);
            }
            Piece.clear();
        } else {
            Piece += C;
        }
    }
    // The last piece has no separator after it, so it is flushed here.
    if (!Piece.empty()) {
        Result.push_back(Piece);
    }
    return Result;
}

bool StartsWithNoCase(const std::string& Text, const std::string& Prefix) {
    return Lower(Text.substr(0, Prefix.size())) == Prefix;
}

// Checks the length and the character set only (letters, digits, '-', '.', '_'), not the structure
// of the labels.
bool ValidHostName(const std::string& Host) {
    if (Host.empty() || Host.size() > 253) {
        return false;
    }
    for (char C : Host) {
        if (!std::isalnum(static_cast<unsigned char>(C)) && C != '-' && C != '.' && C != '_') {
            return false;
        }
    }
    return true;
}

// Hex digits, ':' and '.' (an embedded IPv4 tail) up to 45 characters; the string is not checked
// against the address grammar.
bool ValidIPv6(const std::string& Host) {
    if (Host.empty() || Host.size() > 45) {
        return false;
    }
    for (char C : Host) {
        if (!std::isxdigit(static_cast<unsigned char>(C)) && C != ':' && C != '.') {
            return false;
        }
    }
    return true;
}

// "host", "host:port", "[v6]" or "[v6]:port"; DefaultPort where none is written.
bool ParseHostPort(const std::string& Text, std::uint16_t DefaultPort, TEntry& Entry) {
    std::string Host;
    std::string Port;
    if (!Text.empty() && Text.front() == '[') {
        const std::size_t Close = Text.find(']');
        if (Close == std::string::npos) {
            return false;
        }
        // The host excludes both brackets, so "[]" leaves an empty host that ValidIPv6 rejects.
        Host = Text.substr(1, Close - 1);
        const std::string Rest = Text.substr(Close + 1);
        if (!Rest.empty()) {
            if (Rest.front() != ':') {
                return false;
            }
            Port = Rest.substr(1);
            if (Port.empty()) {
                return false;
            }
        }
        if (!ValidIPv6(Host)) {
            return false;
        }
    } else {
        // Splits at the first colon, so a bare "::1" leaves an empty host and fails; IPv6 must
        // come bracketed. With no colon, substr takes the whole text.
        const std::size_t Colon = Text.find(':');
        Host = Text.substr(0, Colon);
        if (Colon != std::string::npos) {
            Port = Text.substr(Colon + 1);
            if (Port.empty()) {
                return false;
            }
        }
        if (!ValidHostName(Host)) {
            return false;
        }
    }
    unsigned long Number = DefaultPort;
    if (!Port.empty()) {
        // At most five digits keeps Number small before the range check: "a:65536" is rejected,
        // while "a:0080" gives port 80.
        if (Port.size() > 5) {
            return false;
        }
        Number = 0;
        for (char C : Port) {
            if (!std::isdigit(static_cast<unsigned char>(C))) {
                return false;
            }
            Number = Number * 10 + static_cast<unsigned long>(C - '0');
        }
        if (Number == 0 || Number > 65535) {
            return false;
        }
    }
    Entry = Via(Host, static_cast<std::uint16_t>(Number));
    return true;
}

// What one word of WinHTTP's form ("host:port", "http=host:port", "http://host:port") says for
// the query; of the per-scheme words, those for the query's scheme count (https= with Https).
enum class TWord { ForQuery, OtherScheme, Malformed };

TWord ReadWinHttpWord(const std::string& Word, bool Https, TEntry& Entry) {
    std::string HostPort = Word;
    const std::size_t Equals = Word.find('=');
    if (Equals != std::string::npos) {
        if (Lower(Word.substr(0, Equals)) != (Https ? "https" : "http")) {
            return TWord::OtherScheme; // a proxy for another scheme
        }
        HostPort = Word.substr(Equals + 1);
    }
    if (StartsWithNoCase(HostPort, "http://")) {
        HostPort = HostPort.substr(7);
        if (!HostPort.empty() && HostPort.back() == '/') {
            HostPort.pop_back();
        }
    }
    return ParseHostPort(HostPort, 80, Entry) ? TWord::ForQuery : TWord::Malformed;
}

// OtherScheme and Malformed words are both dropped alike.
void AddWinHttpWord(const std::string& Word, bool Https, std::vector<TEntry>& Entries) {
    TEntry Entry;
    if (ReadWinHttpWord(Word, Https, Entry) == TWord::ForQuery) {
        Entries.push_back(Entry);
    }
}

// An entry of a bypass list split into its name and the port it names (0: any port).
void SplitBypassEntry(std::string& Entry, std::uint16_t& Port) {
    Port = 0;
    std::string PortText;
    if (!Entry.empty() && Entry.front() == '[') {
        const std::size_t Close = Entry.find(']');
        if (Close != std::string::npos && Close + 1 < Entry.size() && Entry[Close + 1] == ':') {
            PortText = Entry.substr(Close + 2);
            Entry = Entry.substr(0, Close + 1);
        }
    } else {
        const std::size_t Colon = Entry.find(':');
        // Only an entry with exactly one colon carries a port, so an unbracketed "fe80::1" stays
        // whole with port 0 (any port).
        if (Colon != std::string::npos && Entry.find(':', Colon + 1) == std::string::npos) {
            PortText = Entry.substr(Colon + 1);
            Entry = Entry.substr(0, Colon);
        }
    }
    if (PortText.empty()) {
        return;
    }
    unsigned long Number = 0;
    for (char C : PortText) {
        // Testing Number before multiplying keeps it bounded however many digits follow.
        if (!std::isdigit(static_cast<unsigned char>(C)) || Number > 65535) {
            Number = 70000; // never a port: the entry matches nothing
            break;
        }
        Number = Number * 10 + static_cast<unsigned long>(C - '0');
    }
    // A written port of 0 or above 65535 clears the entry, so Bypassed skips it: "*.corp:99999"
    // exempts nothing.
    Port = Number >= 1 && Number <= 65535 ? static_cast<std::uint16_t>(Number) : 0;
    if (Port == 0) {
        Entry.clear();
    }
}

// Only '*' is special. On a mismatch, the last star absorbs one more character and matching
// resumes just after it, so "*.corp" matches "a.b.corp".
bool WildcardMatch(const std::string& Pattern, const std::string& Text) {
    // Greedy matching with one back-track point, as glob matchers do.
    std::size_t P = 0, T = 0, Star = std::string::npos, Mark = 0;
    while (T < Text.size()) {
        if (P < Pattern.size() && (Pattern[P] == Text[T])) {
            ++P;
            ++T;
        } else if (P < Pattern.size() && Pattern[P] == '*') {
            Star = P++;
            Mark = T;
        } else if (Star != std::string::npos) {
            P = Star + 1;
            T = ++Mark;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "a*" matches "a".
    while (P < Pattern.size() && Pattern[P] == '*') {
        ++P;
    }
    return P == Pattern.size();
}

} // namespace

std::string TEntry::Text() const {
    if (Direct) {
        return "DIRECT";
    }
    // A colon in the host marks an IPv6 literal, bracketed so that the port separator stays
    // unambiguous: "PROXY [::1]:8080".
    const bool V6 = Host.find(':') != std::string::npos;
    return "PROXY " + (V6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

std::vector<TEntry> ParseList(const std::string& Text, bool Https) {
    std::vector<TEntry> Entries;
    // Each ';' part is one entry whose first word is its keyword.
    for (const std::string& Part : Split(Text, ";")) {
        const std::vector<std::string> Words = Split(Part, " \t\r\n");
        if (Words.empty()) {
            continue;
        }
        const std::string Keyword = Lower(Words[0]);
        if (Keyword == "direct") {
            // "DIRECT" followed by more words is dropped rather than read as direct.
            if (Words.size() == 1) {
                Entries.push_back(Direct());
            }
        } else if (Keyword == "proxy" || Keyword == "http") {
            TEntry Entry;
            // Needs exactly a keyword and one host; "PROXY a b" yields nothing.
            if (Words.size() == 2 && ParseHostPort(Words[1], 80, Entry)) {
                Entries.push_back(Entry);
            }
        } else if (Keyword == "socks" || Keyword == "socks4" || Keyword == "socks5" ||
                   Keyword == "https") {
            // A kind of proxy the client does not speak.
        } else {
            // Any other first word makes the whole part WinHTTP words, taken one by one, so
            // "a:8080 b:3128" gives two entries.
            for (const std::string& Word : Words) {
                AddWinHttpWord(Word, Https, Entries);
            }
        }
    }
    return Entries;
}

std::vector<TEntry> ParseServerList(const std::string& Text, bool Https) {
    std::vector<TEntry> Entries;
    bool ForQuery = false; // a word without a scheme or with http=, usable or not
    bool OtherScheme = false;
    // Unlike ParseList, here ';' and white space both separate words, and no keyword is recognised
    // but "direct".
    for (const std::string& Word : Split(Text, "; \t\r\n")) {
        if (Lower(Word) == "direct") {
            Entries.push_back(Direct());
            ForQuery = true;
            continue;
        }
        TEntry Entry;
        switch (ReadWinHttpWord(Word, Https, Entry)) {
        case TWord::ForQuery:
            Entries.push_back(Entry);
            ForQuery = true;
            break;
        case TWord::OtherScheme:
            OtherScheme = true;
            break;
        case TWord::Malformed:
            // A malformed word still counts as meant for the query. With "http=a:x;https=b:443" on
            // an http query the result is empty, not DIRECT.
            ForQuery = true;
            break;
        }
    }
    // Example: "https=b:443" with Https false sets only OtherScheme, so the list becomes DIRECT.
    // "ftp=f:21;http=a" gives only a on port 80.
    if (!ForQuery && OtherScheme) {
        // Proxies for other schemes only (https, ftp or socks for an http:// query): the query
        // goes directly.
        Entries.push_back(Direct());
    }
    return Entries;
}

bool ProxyEntry(const std::string& Host, std::uint16_t Port, TEntry& Entry) {
    if (Port == 0 || Host.empty()) {
        return false;
    }
    // A bare IPv6 host is bracketed first so that ParseHostPort's first-colon split does not cut
    // it; an already bracketed host passes unchanged.
    const bool V6 = Host.find(':') != std::string::npos && Host.front() != '[';
    return ParseHostPort((V6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port), Port, Entry);
}

bool Bypassed(const std::string& Host, std::uint16_t Port, const std::string& BypassList) {
    const std::string Name = Lower(Host);
    for (std::string Entry : Split(BypassList, "; \t\r\n,")) {
        Entry = Lower(Entry);
        if (Entry == "<local>") {
            // The colon test keeps IPv6 literals from counting as local names.
            if (Name.find('.') == std::string::npos && Name.find(':') == std::string::npos) {
                return true;
            }
            continue;
        }
        if (StartsWithNoCase(Entry, "http://")) {
            Entry = Entry.substr(7);
        }
        std::uint16_t EntryPort = 0;
        SplitBypassEntry(Entry, EntryPort);
        // An entry cleared by SplitBypassEntry, or one whose port differs from the query's, is
        // skipped.
        if (Entry.empty() || (EntryPort != 0 && EntryPort != Port)) {
            continue;
        }
        // Brackets are removed so that "[::1]" matches the host "::1".
        if (Entry.size() > 2 && Entry.front() == '[' && Entry.back() == ']') {
            Entry = Entry.substr(1, Entry.size() - 2);
        }
        // The pattern must cover the whole name: "corp" does not match "a.corp", but "*.corp"
        // does.
        if (WildcardMatch(Entry, Name)) {
            return true;
        }
    }
    return false;
}

bool ParseHttpProxy(const std::string& Value, TEntry& Entry) {
    std::string Rest = Value;
    // Only trailing white space is trimmed; leading white space makes the host invalid.
    while (!Rest.empty() && IsSpace(Rest.back())) {
        Rest.pop_back();
    }
    if (StartsWithNoCase(Rest, "http://")) {
        Rest = Rest.substr(7);
    } else if (Rest.find("://") != std::string::npos) {
        return false;
    }
    Rest = Rest.substr(0, Rest.find('/'));
    const std::size_t At = Rest.rfind('@');
    if (At != std::string::npos) {
        Rest = Rest.substr(At + 1); // the credentials are never sent
    }
    // curl's default port for a proxy.
    return ParseHostPort(Rest, 1080, Entry);
}

bool NoProxy(const std::string& Host, const std::string& NoProxyList) {
    const std::string Name = Lower(Host);
    for (std::string Entry : Split(NoProxyList, ", \t")) {
        // A lone "*" exempts every host.
        if (Entry == "*") {
            return true;
        }
        Entry = Lower(Entry);
        // rfind with position 0 is a prefix test; "*.corp" and ".corp" both become "corp".
        if (Entry.rfind("*.", 0) == 0) {
            Entry = Entry.substr(2);
        } else if (Entry.rfind(".", 0) == 0) {
            Entry = Entry.substr(1);
        }
        if (Entry.size() > 2 && Entry.front() == '[' && Entry.back() == ']') {
            Entry = Entry.substr(1, Entry.size() - 2);
        }
        if (Entry.empty()) {
            continue;
        }
        // Matches the name itself or a suffix on a label boundary: "example.com" matches
        // "a.example.com" but not "badexample.com".
        if (Name == Entry ||
            (Name.size() > Entry.size() && Name.compare(Name.size() - Entry.size(), Entry.size(),
                                                        Entry) == 0 &&
             Name[Name.size() - Entry.size() - 1] == '.')) {
            return true;
        }
    }
    return false;
}

} // namespace Proxy
