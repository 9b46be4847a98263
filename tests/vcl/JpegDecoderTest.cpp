// The baseline JPEG decoder against reference decodes (tests/vcl/jpeg/*.rgb, made by ImageMagick
// with fancy upsampling off, i.e. chroma repeated over the pixels it covers, as ours does), and
// its refusals: of other processes, and of files (ours, or small ones built here) with one fault
// each. IDCTs differ in their rounding, so each channel may differ by a little.
#include "vcl/JpegDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>

namespace {

const std::string Dir = KORVAN_SOURCE_DIR "/tests/vcl/jpeg/";
const std::string Logo = KORVAN_SOURCE_DIR "/launcher/logo.jpg";

std::string ReadFile(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    EXPECT_TRUE(In) << Path;
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

constexpr int Tolerance = 3;

struct TDecodeRow {
    const char* Name;
    std::string Jpeg;
    std::string Reference; // RGB bytes, row by row
    int Width;
    int Height;
};

void PrintTo(const TDecodeRow& R, std::ostream* Os) {
    *Os << R.Name;
}

class JpegDecode : public ::testing::TestWithParam<TDecodeRow> {};

TEST_P(JpegDecode, MatchesTheReference) {
    const TDecodeRow& Row = GetParam();
    TJpegPixels Pixels;
    ASSERT_TRUE(DecodeJpeg(ReadFile(Row.Jpeg), Pixels));
    ASSERT_EQ(Pixels.Width, Row.Width);
    ASSERT_EQ(Pixels.Height, Row.Height);
    std::string Reference = ReadFile(Row.Reference);
    ASSERT_EQ(Reference.size(), Pixels.Bgrx.size() * 3);
    int Worst = 0, WorstX = 0, WorstY = 0;
    for (std::size_t I = 0; I < Pixels.Bgrx.size(); ++I) {
        std::uint32_t P = Pixels.Bgrx[I];
        int Ours[3] = {static_cast<int>(P >> 16 & 255), static_cast<int>(P >> 8 & 255),
                       static_cast<int>(P & 255)};
        EXPECT_EQ(P >> 24, 0u);
        for (int C = 0; C < 3; ++C) {
            int D = std::abs(Ours[C] - static_cast<unsigned char>(Reference[I * 3 + C]));
            if (D > Worst) {
                Worst = D;
                WorstX = static_cast<int>(I % Row.Width);
                WorstY = static_cast<int>(I / Row.Width);
            }
        }
    }
    EXPECT_LE(Worst, Tolerance) << "at " << WorstX << ", " << WorstY;
}

INSTANTIATE_TEST_SUITE_P(
    Files, JpegDecode,
    ::testing::Values(TDecodeRow{"logo", Logo, Dir + "logo.rgb", 300, 80},
                      TDecodeRow{"s444", Dir + "s444.jpg", Dir + "s444.rgb", 37, 21},
                      TDecodeRow{"s422", Dir + "s422.jpg", Dir + "s422.rgb", 37, 21},
                      TDecodeRow{"s420", Dir + "s420.jpg", Dir + "s420.rgb", 37, 21},
                      TDecodeRow{"gray", Dir + "gray.jpg", Dir + "gray.rgb", 37, 21},
                      // s420's coefficients again, with a restart marker after every MCU.
                      TDecodeRow{"restart", Dir + "restart.jpg", Dir + "s420.rgb", 37, 21}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Where a segment with the given marker starts (at its 0xFF), in a file known to have it.
std::size_t Find(const std::string& Bytes, unsigned char Marker) {
    std::size_t At = Bytes.find(std::string{'\xFF', static_cast<char>(Marker)});
    EXPECT_NE(At, std::string::npos);
    return At;
}

// The start of the entropy-coded data of the first scan.
std::size_t ScanData(const std::string& Bytes) {
    std::size_t Sos = Find(Bytes, 0xDA);
    return Sos + 2 +
           (static_cast<unsigned char>(Bytes[Sos + 2]) << 8 |
            static_cast<unsigned char>(Bytes[Sos + 3]));
}

// A segment: its marker, its length (which counts itself), its payload.
std::string Segment(unsigned char Marker, const std::string& Payload) {
    const std::size_t Length = Payload.size() + 2;
    return std::string{'\xFF', static_cast<char>(Marker), static_cast<char>(Length >> 8),
                       static_cast<char>(Length & 255)} +
           Payload;
}

std::string Octets(std::initializer_list<int> Values) {
    std::string Result;
    for (int V : Values)
        Result += static_cast<char>(V);
    return Result;
}

// A quantisation table of all ones, with this id.
std::string QuantisationTable(int Id) {
    return Segment(0xDB, Octets({Id}) + std::string(64, '\x01'));
}

// A Huffman table (ClassAndId: the class in the high four bits) with one code, "0", for Value.
std::string OneCodeTable(int ClassAndId, int Value) {
    return Segment(0xC4, Octets({ClassAndId, 1}) + std::string(15, '\0') + Octets({Value}));
}

const std::string TinyFrame = Segment(0xC0, Octets({8, 0, 8, 0, 8, 1, 1, 0x11, 0}));
const std::string TinyScan = Segment(0xDA, Octets({1, 1, 0x00, 0, 63, 0}));

// A baseline JPEG made here: one 8 x 8 grey block (component id 1, table 0 of each kind) whose
// Huffman tables have one code each, "0", for the values given, and a scan of DataBytes zero
// bytes. The defaults (a DC difference of 0, then the end of the block) make a flat mid-grey.
// Everything before the scan is at a known place, so a row can change one byte of it.
std::string Tiny(int DcValue = 0, int AcValue = 0, std::size_t DataBytes = 1) {
    return "\xFF\xD8" + QuantisationTable(0) + TinyFrame + OneCodeTable(0x00, DcValue) +
           OneCodeTable(0x10, AcValue) + TinyScan + std::string(DataBytes, '\0') + "\xFF\xD9";
}

// Tiny in colour: three components, the first with sampling factors LumaFactors (H in the high
// four bits), the other two 1 x 1, all in one scan; flat mid-grey again.
std::string TinyInColour(int LumaFactors) {
    const int Blocks = (LumaFactors >> 4) * (LumaFactors & 15) + 2;
    return "\xFF\xD8" + QuantisationTable(0) +
           Segment(0xC0, Octets({8, 0, 8, 0, 8, 3, 1, LumaFactors, 0, 2, 0x11, 0, 3, 0x11, 0})) +
           OneCodeTable(0x00, 0) + OneCodeTable(0x10, 0) +
           Segment(0xDA, Octets({3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0})) +
           std::string((2 * Blocks + 7) / 8, '\0') + "\xFF\xD9";
}

// Where Tiny's parts start.
const std::size_t TinyFrameAt = 2 + QuantisationTable(0).size();
const std::size_t TinyScanAt = TinyFrameAt + TinyFrame.size() + 2 * OneCodeTable(0, 0).size();

TEST(JpegTiny, BuiltFilesAreFlatGrey) {
    TJpegPixels Pixels;
    ASSERT_TRUE(DecodeJpeg(Tiny(), Pixels));
    ASSERT_EQ(Pixels.Width, 8);
    ASSERT_EQ(Pixels.Height, 8);
    for (std::uint32_t P : Pixels.Bgrx)
        EXPECT_EQ(P, 0x808080u);
    EXPECT_EQ(Tiny().substr(TinyFrameAt, 2), "\xFF\xC0");
    EXPECT_EQ(Tiny().substr(TinyScanAt, 2), "\xFF\xDA");
    // Ten blocks in a unit of the scan, the most there may be.
    ASSERT_TRUE(DecodeJpeg(TinyInColour(0x42), Pixels));
    ASSERT_EQ(Pixels.Bgrx.size(), 64u);
    for (std::uint32_t P : Pixels.Bgrx)
        EXPECT_EQ(P, 0x808080u);
}

// Tiny without its end, then Tail: a segment whose contents would run past the file's end.
std::string TinyEndingWith(const std::string& Tail) {
    std::string Bytes = Tiny();
    Bytes.resize(Bytes.size() - 2);
    return Bytes + Tail;
}

struct TRefusalRow {
    const char* Name;
    std::string File; // empty: the row makes its bytes from nothing (Tiny, mostly)
    void (*Change)(std::string& Bytes);
};

void PrintTo(const TRefusalRow& R, std::ostream* Os) {
    *Os << R.Name;
}

class JpegRefuse : public ::testing::TestWithParam<TRefusalRow> {};

TEST_P(JpegRefuse, ReturnsFalseAndNoPixels) {
    const TRefusalRow& Row = GetParam();
    std::string Bytes = Row.File.empty() ? std::string() : ReadFile(Row.File);
    Row.Change(Bytes);
    Bytes.shrink_to_fit(); // so that reading past the end is seen (the sanitizer build)
    TJpegPixels Pixels;
    Pixels.Width = 1;
    Pixels.Bgrx.resize(4);
    EXPECT_FALSE(DecodeJpeg(Bytes, Pixels));
    EXPECT_EQ(Pixels.Width, 0);
    EXPECT_EQ(Pixels.Height, 0);
    EXPECT_TRUE(Pixels.Bgrx.empty());
}

void SetSof(std::string& B, unsigned char Marker) {
    B[Find(B, 0xC0) + 1] = static_cast<char>(Marker);
}

INSTANTIATE_TEST_SUITE_P(
    Files, JpegRefuse,
    ::testing::Values(
        TRefusalRow{"progressive", Dir + "progressive.jpg", [](std::string&) {}},
        TRefusalRow{"arithmetic", Dir + "arithmetic.jpg", [](std::string&) {}},
        TRefusalRow{"cmyk", Dir + "cmyk.jpg", [](std::string&) {}},
        TRefusalRow{"lossless_marker", Logo, [](std::string& B) { SetSof(B, 0xC3); }},
        TRefusalRow{"hierarchical_marker", Logo, [](std::string& B) { SetSof(B, 0xC5); }},
        TRefusalRow{"precision_12", Logo, [](std::string& B) { B[Find(B, 0xC0) + 4] = 12; }},
        TRefusalRow{"width_over_cap", Logo,
                    [](std::string& B) {
                        std::size_t At = Find(B, 0xC0);
                        B[At + 7] = 0x10; // 4097
                        B[At + 8] = 0x01;
                    }},
        TRefusalRow{"height_zero_dnl", Logo,
                    [](std::string& B) {
                        std::size_t At = Find(B, 0xC0);
                        B[At + 5] = B[At + 6] = 0;
                    }},
        TRefusalRow{"not_a_jpeg", Logo, [](std::string& B) { B[1] = 'x'; }},
        TRefusalRow{"empty", Logo, [](std::string& B) { B.clear(); }},
        // A table (otherwise unused) with three codes of length 1: more than one bit can tell
        // apart.
        TRefusalRow{"huffman_overfull", Logo,
                    [](std::string& B) {
                        std::string Table("\xFF\xC4\x00\x16\x13\x03", 6);
                        Table += std::string(15, '\0') + "abc";
                        B.insert(2, Table);
                    }},
        // All ones is no code of any table.
        TRefusalRow{"huffman_no_such_code", Dir + "s420.jpg",
                    [](std::string& B) {
                        std::size_t At = ScanData(B);
                        for (std::size_t I = At; I < At + 8; I += 2) {
                            B[I] = '\xFF';
                            B[I + 1] = 0; // stuffed: the data goes on
                        }
                    }},
        TRefusalRow{"restart_marker_missing", Dir + "restart.jpg",
                    [](std::string& B) { B[Find(B, 0xD0) + 1] = '\xD1'; }},
        TRefusalRow{"marker_inside_scan", Dir + "s420.jpg",
                    [](std::string& B) {
                        std::size_t At = ScanData(B) + 10;
                        B[At] = '\xFF';
                        B[At + 1] = '\xD9';
                    }},
        TRefusalRow{"no_scan", Logo,
                    [](std::string& B) { B = B.substr(0, Find(B, 0xDA)) + "\xFF\xD9"; }},
        TRefusalRow{"scan_before_frame", Logo,
                    [](std::string& B) { B[Find(B, 0xC0) + 1] = '\xFE'; }},
        TRefusalRow{"quantisation_table_missing", Logo,
                    [](std::string& B) { B[Find(B, 0xDB) + 1] = '\xFE'; }},
        // Each of the rows below breaks one rule about a table id, an index or a length in a file
        // that otherwise decodes, so that each reaches the check of that rule (and no other): a
        // decoder without it writes or reads beyond a table, or decodes the file.
        TRefusalRow{"quantisation_16_bit", "", [](std::string& B) { B = Tiny(), B[6] = 0x10; }},
        TRefusalRow{"quantisation_table_id_4", "",
                    [](std::string& B) { B = Tiny().insert(2, QuantisationTable(4)); }},
        TRefusalRow{"quantisation_values_past_segment", "",
                    [](std::string& B) {
                        B = TinyEndingWith(Segment(0xDB, std::string(10, '\0')));
                    }},
        TRefusalRow{"huffman_class_2", "",
                    [](std::string& B) { B = Tiny().insert(2, OneCodeTable(0x20, 0)); }},
        TRefusalRow{"huffman_table_id_4", "",
                    [](std::string& B) { B = Tiny().insert(2, OneCodeTable(0x14, 0)); }},
        // 255 codes of 9 bits and 2 of 10: a complete set of codes, with one value too many.
        TRefusalRow{"huffman_over_256_values", "",
                    [](std::string& B) {
                        std::string Counts(16, '\0');
                        Counts[8] = '\xFF';
                        Counts[9] = 2;
                        B = Tiny().insert(
                            2, Segment(0xC4, Octets({0x00}) + Counts + std::string(257, '\0')));
                    }},
        TRefusalRow{"huffman_segment_short", "",
                    [](std::string& B) { B = TinyEndingWith(Segment(0xC4, std::string(10, '\0'))); }},
        // One code counted, no value for it.
        TRefusalRow{"huffman_values_past_segment", "",
                    [](std::string& B) {
                        B = TinyEndingWith(Segment(0xC4, Octets({0x00, 1}) + std::string(15, '\0')));
                    }},
        TRefusalRow{"frame_length_wrong", "",
                    [](std::string& B) {
                        B = Tiny();
                        B[TinyFrameAt + 3] += 1;
                        B.insert(TinyFrameAt + TinyFrame.size(), 1, '\0');
                    }},
        // A second frame, of a second component, which a scan of its own carries.
        TRefusalRow{"second_frame", "",
                    [](std::string& B) {
                        B = Tiny();
                        B.insert(B.size() - 2, Segment(0xDA, Octets({1, 2, 0x00, 0, 63, 0})) + '\0');
                        B.insert(TinyFrameAt + TinyFrame.size(),
                                 Segment(0xC0, Octets({8, 0, 8, 0, 8, 1, 2, 0x11, 0})));
                    }},
        TRefusalRow{"mcu_of_11_blocks", "", [](std::string& B) { B = TinyInColour(0x33); }},
        TRefusalRow{"frame_quantisation_table_4", "",
                    [](std::string& B) { B = Tiny(), B[TinyFrameAt + 12] = 4; }},
        TRefusalRow{"sampling_factor_0", "",
                    [](std::string& B) { B = Tiny(), B[TinyFrameAt + 11] = 0x01; }},
        TRefusalRow{"sampling_factor_5", "",
                    [](std::string& B) { B = Tiny(), B[TinyFrameAt + 11] = 0x51; }},
        TRefusalRow{"restart_interval_length", "",
                    [](std::string& B) { B = Tiny().insert(2, Segment(0xDD, std::string(4, '\0'))); }},
        TRefusalRow{"scan_without_components", "",
                    [](std::string& B) {
                        B = Tiny().replace(TinyScanAt, TinyScan.size(),
                                           Segment(0xDA, Octets({0, 0, 63, 0})));
                    }},
        TRefusalRow{"scan_length_wrong", "",
                    [](std::string& B) {
                        B = Tiny();
                        B[TinyScanAt + 3] += 1;
                        B.insert(TinyScanAt + TinyScan.size(), 1, '\0');
                    }},
        TRefusalRow{"scan_component_not_in_frame", "",
                    [](std::string& B) { B = Tiny(), B[TinyScanAt + 5] = 2; }},
        TRefusalRow{"scan_dc_table_4", "",
                    [](std::string& B) { B = Tiny(), B[TinyScanAt + 6] = 0x40; }},
        TRefusalRow{"scan_ac_table_4", "",
                    [](std::string& B) { B = Tiny(), B[TinyScanAt + 6] = 0x04; }},
        TRefusalRow{"scan_huffman_table_undefined", "",
                    [](std::string& B) { B = Tiny(), B[TinyScanAt + 6] = 0x11; }},
        TRefusalRow{"scan_not_the_whole_spectrum", "",
                    [](std::string& B) { B = Tiny(), B[TinyScanAt + 8] = 62; }},
        TRefusalRow{"component_in_two_scans", "",
                    [](std::string& B) {
                        B = Tiny();
                        B.insert(B.size() - 2, TinyScan + '\0');
                    }},
        // Differences and coefficients beyond 8-bit samples' ranges, and a run past the block's
        // last coefficient.
        TRefusalRow{"dc_category_12", "", [](std::string& B) { B = Tiny(12, 0, 2); }},
        TRefusalRow{"ac_coefficient_of_11_bits", "", [](std::string& B) { B = Tiny(0, 0x0B, 95); }},
        TRefusalRow{"ac_run_past_the_block", "", [](std::string& B) { B = Tiny(0, 0xF1, 2); }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Every prefix of a file, from nothing to all but its last byte, is refused, and never read
// beyond (the sanitizer build checks that part).
class JpegTruncated : public ::testing::TestWithParam<const char*> {};

TEST_P(JpegTruncated, EveryPrefixIsRefused) {
    std::string Bytes = ReadFile(Dir + GetParam() + ".jpg");
    TJpegPixels Pixels;
    ASSERT_TRUE(DecodeJpeg(Bytes, Pixels));
    for (std::size_t Length = 0; Length < Bytes.size(); ++Length) {
        // A copy of exactly that length, so that reading past it is seen.
        std::string Prefix(Bytes.data(), Length);
        Prefix.shrink_to_fit();
        EXPECT_FALSE(DecodeJpeg(Prefix, Pixels)) << "cut to " << Length << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, JpegTruncated, ::testing::Values("s420", "gray", "restart"),
                         [](const auto& Info) { return std::string(Info.param); });

} // namespace
