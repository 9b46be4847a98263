/*
 * Builds the table of signed-answer cases for the signature tests; each case is a key text, query
 * settings, an answer and an expected verdict. Answers are derived from the signed vectors by
 * splitting on '~', replacing one field and joining again, so each row changes one thing. The
 * single-key rows are then repeated with their key inside lists of other well-formed keys. The
 * whole table is built once, on the first call to SignatureRows, and shared.
 * TQuerySettings::ApplyTo copies a row's query onto a component before the check.
 */
#include "SignatureCases.h"

#include <algorithm>
#include <cctype>
#include <ostream>

#include "CheckNewUpdates.h"
#include "SignatureVectors.h"

namespace {

using C = TSignatureCheck;

// P-256's group order n, and n - 1 and n + 1, as signature halves.
const std::string Order = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
// One below and one above the order differ from it only in the last hex digit. The rows expect a
// half to lie from 1 to n - 1.
const std::string OrderLess1 = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550";
const std::string OrderPlus1 = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632552";
// Sixty-four zero digits: a 32-byte half whose value is zero.
const std::string Zero(64, '0');

// Points of P-256 whose private halves signed none of the vectors: G, 2G and 3G.
const std::string Generator = "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
                              "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";
const std::string TwiceGenerator =
    "7cf27b188d034f7e8a52380304b51ac3c08969e277f21b35a60b48fc47669978"
    "07775510db8ed040293d9ac69f7430dbba7dade63ce982299e04b79d227873d1";
const std::string ThriceGenerator =
    "5ecbe4d1a6330a44c8f7ef951d4bf165e6c6b721efada985fb41661bc6e7fd6c"
    "8734640c4998ff7e374b06ce1a64a2ecd82ab036384fb83d9a79b127a27d5032";

// CNU_PublicKey's list: the keys with single spaces between them.
std::string KeyList(const std::vector<std::string>& Keys) {
    // Entries are joined by one space, with none before the first or after the last. That is the
    // only separator the list rows accept.
    std::string Text;
    for (std::size_t I = 0; I < Keys.size(); ++I)
        Text += (I ? " " : "") + Keys[I];
    return Text;
}

// Starts with one empty field, so each '~' opens the next one. For example, "a~~b" gives "a", ""
// and "b", and an empty answer gives one empty field. Empty fields survive, so Join gives back
// exactly the text split.
tstringarray Split(const std::string& Answer) {
    tstringarray Fields(1);
    for (char Ch : Answer) {
        if (Ch == '~')
            Fields.emplace_back();
        else
            Fields.back() += Ch;
    }
    return Fields;
}

std::string Join(const tstringarray& Fields) {
    std::string Text;
    for (std::size_t I = 0; I < Fields.size(); ++I)
        Text += (I ? "~" : "") + Fields[I];
    return Text;
}

// at throws std::out_of_range for an index past the last field instead of adding fields.
std::string WithField(const std::string& Answer, std::size_t Index, const std::string& Value) {
    tstringarray Fields = Split(Answer);
    Fields.at(Index) = Value;
    return Join(Fields);
}

std::string Field(const std::string& Answer, std::size_t Index) {
    return Split(Answer).at(Index);
}

// One byte of the text changed, still printable and without a tilde.
std::string OneByteChanged(std::string Text) {
    // Flipping bit 0 of the middle byte moves it to a neighbouring code, for example 'e' to 'd'.
    // For an empty text, at(0) throws.
    char& Ch = Text.at(Text.size() / 2);
    Ch = static_cast<char>(Ch ^ 0x01);
    return Text;
}

// A hex text with its last digit changed to another lowercase hex digit.
std::string LastDigitChanged(std::string Hex) {
    // A last digit of '0' becomes '1' and any other becomes '0', so the text always changes, keeps
    // its length and stays lowercase hex.
    Hex.back() = Hex.back() == '0' ? '1' : '0';
    return Hex;
}

// Casting each byte to unsigned char before toupper keeps bytes above 127 out of undefined
// behaviour.
std::string Upper(std::string Text) {
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char Ch) { return static_cast<char>(std::toupper(Ch)); });
    return Text;
}

// Field 5 is the signature: 128 hex digits, r in the first 64 and s in the last 64.
std::string WithSignature(const std::string& R, const std::string& S) {
    return WithField(Vectors::YesNo, 5, R + S);
}
std::string R() {
    return Field(Vectors::YesNo, 5).substr(0, 64);
}
std::string S() {
    return Field(Vectors::YesNo, 5).substr(64);
}

// The target's last byte moved to the front of the message: the same characters in the same
// order, split differently.
std::string ByteMovedBetweenFields() {
    // With a target of "abc" and a message of "Hi", the fields become "ab" and "cHi". The fields
    // run together are unchanged, yet the row expects the signature to fail.
    const std::string Target = Field(Vectors::YesNo, 1);
    const std::string Message = Field(Vectors::YesNo, 2);
    return WithField(WithField(Vectors::YesNo, 1, Target.substr(0, Target.size() - 1)), 2,
                     Target.back() + Message);
}

// Query keeps every default of TQuerySettings; each helper below changes one setting.
TQuerySettings Query() {
    return {};
}
TQuerySettings Licence(const std::string& Value) {
    TQuerySettings Q;
    Q.Licence = Value;
    return Q;
}
TQuerySettings Software(const std::string& Value) {
    TQuerySettings Q;
    Q.Software = Value;
    return Q;
}
TQuerySettings Server(const std::string& Value) {
    TQuerySettings Q;
    Q.Server = Value;
    return Q;
}
TQuerySettings Version(std::uint32_t Major, std::uint32_t Minor) {
    TQuerySettings Q;
    Q.Major = Major;
    Q.Minor = Minor;
    return Q;
}

// Rows come in groups: valid answers, one field changed, another query, expiry, malformed
// signature or answer, signature halves out of range, wrong or broken keys, and key lists. A
// malformed key wins over every other verdict shown, the unsigned offer included.
std::vector<TSignatureRow> MakeRows() {
    const std::string Key = Vectors::TestKey;
    const std::string YesNo = Vectors::YesNo;
    // Four fields with no expiry and no signature, which the rows treat as malformed. The expiry
    // rows need exactly ten decimal digits: nine, eleven with a leading zero, or a '+' are all
    // malformed.
    const std::string Unsigned = "OK~https://korvan.example/download~Hello~MB_YESNO";
    return {
        {"valid_yes_no", Key, Query(), YesNo, C::Valid},
        {"valid_information", Key, Query(), Vectors::Information, C::Valid},
        // The names are lower-cased into the query: the same URL, so the same signature holds.
        {"licence_in_capitals_is_the_same_query", Key, Licence("PUBLIC"), YesNo, C::Valid},

        {"status_changed", Key, Query(), WithField(YesNo, 0, "OJ"), C::BadSignature},
        {"target_changed", Key, Query(), WithField(YesNo, 1, OneByteChanged(Field(YesNo, 1))),
         C::BadSignature},
        {"message_changed", Key, Query(), WithField(YesNo, 2, OneByteChanged(Field(YesNo, 2))),
         C::BadSignature},
        {"mode_changed", Key, Query(), WithField(YesNo, 3, OneByteChanged(Field(YesNo, 3))),
         C::BadSignature},
        {"expiry_changed", Key, Query(), WithField(YesNo, 4, "4102444801"), C::BadSignature},
        {"byte_moved_from_target_to_message", Key, Query(), ByteMovedBetweenFields(),
         C::BadSignature},
        {"signature_changed", Key, Query(), WithField(YesNo, 5, LastDigitChanged(Field(YesNo, 5))),
         C::BadSignature},

        {"other_licence", Key, Licence("gold"), YesNo, C::BadSignature},
        {"other_product", Key, Software("zevo"), YesNo, C::BadSignature},
        {"other_host", Key, Server("updates.korvan.example.net/checknewupdates.php"), YesNo,
         C::BadSignature},
        {"other_path", Key, Server("updates.korvan.example/other.php"), YesNo, C::BadSignature},
        // The signed URL is the request as sent, and the Host header leaves out port 80.
        {"server_with_port_80_is_the_same_query", Key,
         Server("updates.korvan.example:80/checknewupdates.php"), YesNo, C::Valid},
        {"server_with_another_port", Key, Server("updates.korvan.example:8080/checknewupdates.php"),
         YesNo, C::BadSignature},
        {"other_major_version", Key, Version(2, 0), YesNo, C::BadSignature},
        {"other_minor_version", Key, Version(1, 1), YesNo, C::BadSignature},

        {"expired", Key, Query(), Vectors::Expired, C::Expired},

        {"signature_127_digits", Key, Query(), WithField(YesNo, 5, Field(YesNo, 5).substr(1)),
         C::MalformedAnswer},
        {"signature_129_digits", Key, Query(), WithField(YesNo, 5, Field(YesNo, 5) + "0"),
         C::MalformedAnswer},
        {"signature_empty", Key, Query(), WithField(YesNo, 5, ""), C::MalformedAnswer},
        {"signature_uppercase", Key, Query(), WithField(YesNo, 5, Upper(Field(YesNo, 5))),
         C::MalformedAnswer},
        {"signature_not_hex", Key, Query(), WithField(YesNo, 5, "g" + Field(YesNo, 5).substr(1)),
         C::MalformedAnswer},
        {"r_zero", Key, Query(), WithSignature(Zero, S()), C::SignatureOutOfRange},
        {"s_zero", Key, Query(), WithSignature(R(), Zero), C::SignatureOutOfRange},
        {"r_is_the_order", Key, Query(), WithSignature(Order, S()), C::SignatureOutOfRange},
        {"s_is_the_order", Key, Query(), WithSignature(R(), Order), C::SignatureOutOfRange},
        {"r_above_the_order", Key, Query(), WithSignature(OrderPlus1, S()),
         C::SignatureOutOfRange},
        {"s_all_ones", Key, Query(), WithSignature(R(), std::string(64, 'f')),
         C::SignatureOutOfRange},
        {"r_just_below_the_order_reaches_the_verifier", Key, Query(),
         WithSignature(OrderLess1, S()), C::BadSignature},

        {"expiry_nine_digits", Key, Query(), WithField(YesNo, 4, "410244480"), C::MalformedAnswer},
        {"expiry_eleven_digits", Key, Query(), WithField(YesNo, 4, "04102444800"),
         C::MalformedAnswer},
        {"expiry_not_digits", Key, Query(), WithField(YesNo, 4, "+102444800"), C::MalformedAnswer},
        {"five_fields", Key, Query(), YesNo.substr(0, YesNo.rfind('~')), C::MalformedAnswer},
        {"seven_fields", Key, Query(), YesNo + "~", C::MalformedAnswer},
        {"trailing_crlf", Key, Query(), YesNo + "\r\n", C::MalformedAnswer},
        {"unsigned_offer", Key, Query(), Unsigned, C::MalformedAnswer},
        {"unsigned_offer_with_six_fields", Key, Query(), Unsigned + "~x~y", C::MalformedAnswer},
        {"no", Key, Query(), "NO", C::MalformedAnswer},
        {"empty_answer", Key, Query(), "", C::MalformedAnswer},

        {"signed_by_another_key", Key, Query(), Vectors::ByOtherKey, C::BadSignature},
        {"checked_with_another_key", Vectors::OtherKey, Query(), YesNo, C::BadSignature},
        {"key_not_on_the_curve", LastDigitChanged(Key), Query(), YesNo, C::BadSignature},
        {"key_all_zero", std::string(128, '0'), Query(), YesNo, C::BadSignature},
        // A verifier that forgot to check the key lies on the curve accepts this one.
        {"key_off_the_curve_with_a_signature_for_it", Vectors::OffCurveKey, Query(),
         Vectors::ByOffCurveKey, C::BadSignature},
        {"key_uppercase", Upper(Key), Query(), YesNo, C::MalformedKey},
        {"key_127_digits", Key.substr(1), Query(), YesNo, C::MalformedKey},
        {"key_129_digits", Key + "0", Query(), YesNo, C::MalformedKey},
        {"key_with_uncompressed_prefix", "04" + Key, Query(), YesNo, C::MalformedKey},
        {"key_not_hex", "x" + Key.substr(1), Query(), YesNo, C::MalformedKey},
        {"key_with_line_break", Key + "\n", Query(), YesNo, C::MalformedKey},
        // Never the unsigned behaviour for a launcher whose key is broken.
        {"malformed_key_and_unsigned_offer", Upper(Key), Query(), Unsigned, C::MalformedKey},

        // Key lists beyond the rows' own, which run as lists too (WithKeyLists).
        {"list_of_4_none_matching", KeyList({Vectors::OtherKey, Generator, TwiceGenerator,
                                              Vectors::OffCurveKey}),
         Query(), YesNo, C::BadSignature},
        {"list_of_5_keys", KeyList({Key, Vectors::OtherKey, Generator, TwiceGenerator,
                                    Vectors::OtherKey}),
         Query(), YesNo, C::MalformedKey},
        {"list_with_a_malformed_key", KeyList({Key, Upper(Vectors::OtherKey)}), Query(), YesNo,
         C::MalformedKey},
        {"list_with_a_short_key", KeyList({Key, Generator.substr(1)}), Query(), YesNo,
         C::MalformedKey},
        {"list_with_a_double_space", Key + "  " + Vectors::OtherKey, Query(), YesNo,
         C::MalformedKey},
        {"list_with_an_empty_entry", KeyList({Key, "", Vectors::OtherKey}), Query(), YesNo,
         C::MalformedKey},
        {"list_with_a_leading_space", " " + Key, Query(), YesNo, C::MalformedKey},
        {"list_with_a_trailing_space", Key + " ", Query(), YesNo, C::MalformedKey},
        {"list_separated_by_a_tab", Key + "\t" + Vectors::OtherKey, Query(), YesNo,
         C::MalformedKey},
        {"list_separated_by_a_comma", Key + "," + Vectors::OtherKey, Query(), YesNo,
         C::MalformedKey},
    };
}

// Every row again with its key inside a list of well-formed keys that verify none of the vectors:
// first of two, second of two, last of four. A list gives the answer its row's key gives.
std::vector<TSignatureRow> WithKeyLists(std::vector<TSignatureRow> Rows) {
    // Single is fixed before the loop. The loop appends to Rows, so reading the size each time
    // would walk into the new rows.
    const std::size_t Single = Rows.size();
    for (std::size_t I = 0; I < Single; ++I) {
        // Row is copied because push_back may reallocate Rows and leave a reference dangling.
        const TSignatureRow Row = Rows[I];
        // Rows named list_ already carry their own lists and are not wrapped again. rfind at
        // position 0 tests only the prefix.
        if (Row.Name.rfind("list_", 0) == 0)
            continue;
        // Each suffix names the key's place in the list, which keeps the instance names unique.
        // Every wrapped row adds three rows.
        const std::vector<std::pair<std::string, std::string>> Lists = {
            {"_first_of_2_keys", KeyList({Row.Key, Generator})},
            {"_second_of_2_keys", KeyList({TwiceGenerator, Row.Key})},
            {"_last_of_4_keys", KeyList({Generator, ThriceGenerator, TwiceGenerator, Row.Key})},
        };
        for (const auto& [Suffix, Keys] : Lists)
            Rows.push_back({Row.Name + Suffix, Keys, Row.Query, Row.Answer, Row.Want});
    }
    return Rows;
}

} // namespace

// Copies all five query settings, defaults included, so a component ends up with exactly the row's
// query.
void TQuerySettings::ApplyTo(TCheckNewUpdates& Cnu) const {
    Cnu.SetCNU_LicenceName(Licence);
    Cnu.SetCNU_SoftwareName(Software);
    Cnu.SetCNU_Server(Server);
    Cnu.SetCNU_MajorVersion(Major);
    Cnu.SetCNU_MinorVersion(Minor);
}

void PrintTo(const TSignatureRow& Row, std::ostream* Os) {
    *Os << Row.Name;
}

// The table is built on the first call and then kept. The static's initialisation runs once even
// with threads, and every call returns the same vector.
const std::vector<TSignatureRow>& SignatureRows() {
    static const std::vector<TSignatureRow> Rows = WithKeyLists(MakeRows());
    return Rows;
}
