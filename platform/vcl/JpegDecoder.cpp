#include "vcl/JpegDecoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace {

// Any fault in the bytes ends the decode; DecodeJpeg turns it into a refusal.
struct TRefused {};

[[noreturn]] void Refuse() {
    throw TRefused{};
}

// The order in which a block's 64 coefficients are stored (position k holds row-major index).
constexpr std::array<std::uint8_t, 64> ZigZag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A Huffman table as the standard's decoding procedure uses it: for each code length, the
// largest code, and where that length's values start.
struct THuffman {
    bool Defined = false;
    std::array<int, 17> MaxCode{};
    std::array<int, 17> ValPtr{};
    std::array<int, 17> MinCode{};
    std::array<std::uint8_t, 256> Values{};

    // Counts[i] is the number of codes of length i + 1; refuses a set of codes that cannot exist.
    void Build(const std::uint8_t* Counts, const std::uint8_t* Vals, int Total) {
        std::copy(Vals, Vals + Total, Values.begin());
        int Code = 0, K = 0;
        for (int Length = 1; Length <= 16; ++Length) {
            int N = Counts[Length - 1];
            ValPtr[Length] = K;
            MinCode[Length] = Code;
            Code += N;
            K += N;
            MaxCode[Length] = N ? Code - 1 : -1;
            if (Code > (1 << Length))
                Refuse(); // more codes of this length than there are bit patterns
            Code <<= 1;
        }
        Defined = true;
    }
};

struct TComponent {
    int Id = 0;
    int H = 1, V = 1;
    int QuantTable = 0;
    // This component's samples, padded to whole MCUs; allocated by its first scan.
    int Stride = 0, Rows = 0;
    std::vector<std::uint8_t> Samples;
    // Set up for each scan.
    std::array<int, 64> Quant{};
    const THuffman* Dc = nullptr;
    const THuffman* Ac = nullptr;
    int Predictor = 0;
};

// Reads the entropy-coded bits of a scan: stuffed zero bytes after 0xFF are dropped, and a
// marker or the end of the input inside the data is a fault.
class TBitReader {
public:
    TBitReader(const std::uint8_t* Data, std::size_t Size, std::size_t Pos)
        : FData(Data), FSize(Size), FPos(Pos) {}

    int Bit() {
        if (FCount == 0) {
            if (FPos >= FSize)
                Refuse();
            std::uint8_t B = FData[FPos++];
            if (B == 0xFF) {
                if (FPos >= FSize || FData[FPos] != 0)
                    Refuse();
                ++FPos;
            }
            FByte = B;
            FCount = 8;
        }
        --FCount;
        return FByte >> FCount & 1;
    }

    int Bits(int N) {
        int V = 0;
        for (int I = 0; I < N; ++I)
            V = V << 1 | Bit();
        return V;
    }

    // A difference of S bits, as the standard's EXTEND makes it signed.
    int Received(int S) {
        if (S == 0)
            return 0;
        int V = Bits(S);
        return V < 1 << (S - 1) ? V - (1 << S) + 1 : V;
    }

    int Decode(const THuffman& Table) {
        int Code = Bit();
        for (int Length = 1; Length <= 16; ++Length) {
            if (Code <= Table.MaxCode[Length])
                return Table.Values[Table.ValPtr[Length] + Code - Table.MinCode[Length]];
            Code = Code << 1 | Bit();
        }
        Refuse(); // no code of up to 16 bits matches
    }

    // Drops the rest of the current byte and expects RSTn (N from 0 to 7).
    void Restart(int N) {
        FCount = 0;
        if (FPos + 2 > FSize || FData[FPos] != 0xFF || FData[FPos + 1] != 0xD0 + N)
            Refuse();
        FPos += 2;
    }

    std::size_t Pos() const { return FPos; }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos;
    int FByte = 0;
    int FCount = 0;
};

// The inverse DCT's basis: Basis[x][u] = C(u) / 2 * cos((2x + 1) u pi / 16).
struct TIdctBasis {
    float B[8][8];
    TIdctBasis() {
        const double Pi = 3.14159265358979323846;
        for (int X = 0; X < 8; ++X)
            for (int U = 0; U < 8; ++U)
                B[X][U] = static_cast<float>((U == 0 ? std::sqrt(0.5) : 1.0) / 2 *
                                             std::cos((2 * X + 1) * U * Pi / 16));
    }
};

std::uint8_t Clamp255(float V) {
    int I = static_cast<int>(std::lround(V));
    return static_cast<std::uint8_t>(I < 0 ? 0 : I > 255 ? 255 : I);
}

// Dequantised coefficients (row-major) to 8 x 8 samples at Out.
void InverseDct(const float* Coef, std::uint8_t* Out, int Stride) {
    static const TIdctBasis Basis;
    float Rows[64]; // the coefficients transformed along each row: Rows[v * 8 + x]
    for (int V = 0; V < 8; ++V)
        for (int X = 0; X < 8; ++X) {
            float S = 0;
            for (int U = 0; U < 8; ++U)
                S += Basis.B[X][U] * Coef[V * 8 + U];
            Rows[V * 8 + X] = S;
        }
    for (int Y = 0; Y < 8; ++Y)
        for (int X = 0; X < 8; ++X) {
            float S = 0;
            for (int V = 0; V < 8; ++V)
                S += Basis.B[Y][V] * Rows[V * 8 + X];
            Out[Y * Stride + X] = Clamp255(S + 128);
        }
}

class TDecoder {
public:
    TDecoder(const std::string& Bytes)
        : FData(reinterpret_cast<const std::uint8_t*>(Bytes.data())), FSize(Bytes.size()) {}

    void Run(TJpegPixels& Out) {
        if (FSize < 2 || FData[0] != 0xFF || FData[1] != 0xD8)
            Refuse();
        FPos = 2;
        for (;;) {
            int Marker = NextMarker();
            if (Marker == 0xD9) // end of image
                break;
            if (Marker >= 0xD0 && Marker <= 0xD7)
                continue; // a stray restart marker carries nothing
            Need(2);
            std::size_t Length = static_cast<std::size_t>(Word(FPos));
            if (Length < 2 || Length > FSize - FPos)
                Refuse();
            const std::uint8_t* Segment = FData + FPos + 2;
            std::size_t Size = Length - 2;
            FPos += Length;
            if (Marker == 0xDB)
                Quantisation(Segment, Size);
            else if (Marker == 0xC4)
                Huffman(Segment, Size);
            else if (Marker == 0xC0 || Marker == 0xC1)
                Frame(Segment, Size);
            else if (Marker == 0xDD)
                RestartInterval(Segment, Size);
            else if (Marker == 0xDA)
                Scan(Segment, Size);
            else if (Marker == 0xEE)
                Adobe(Segment, Size);
            else if ((Marker < 0xE0 || Marker > 0xEF) && Marker != 0xFE)
                Refuse(); // another process (progressive, lossless, arithmetic), DNL, reserved
            // application data and comments are skipped
        }
        if (!FFrame || FScans == 0)
            Refuse();
        for (const TComponent& C : FComponents)
            if (C.Samples.empty())
                Refuse(); // a component no scan carried
        Convert(Out);
    }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
    std::array<std::array<int, 64>, 4> FQuant{};
    std::array<bool, 4> FQuantDefined{};
    std::array<THuffman, 4> FDcTables, FAcTables;
    bool FFrame = false;
    int FWidth = 0, FHeight = 0;
    int FHMax = 1, FVMax = 1;
    int FMcuColumns = 0, FMcuRows = 0;
    std::vector<TComponent> FComponents;
    int FRestartInterval = 0;
    int FScans = 0;
    bool FAdobeRgb = false;

    std::size_t Need(std::size_t N) const {
        if (N > FSize - FPos)
            Refuse();
        return N;
    }
    int Word(std::size_t At) const { return FData[At] << 8 | FData[At + 1]; }

    // The next marker's code; fill bytes (0xFF) before it are allowed, anything else is not.
    int NextMarker() {
        Need(2);
        if (FData[FPos] != 0xFF)
            Refuse();
        while (FPos < FSize && FData[FPos] == 0xFF)
            ++FPos;
        if (FPos >= FSize || FData[FPos] == 0)
            Refuse();
        return FData[FPos++];
    }

    void Quantisation(const std::uint8_t* P, std::size_t Size) {
        while (Size > 0) {
            int Precision = P[0] >> 4, Table = P[0] & 15;
            if (Precision != 0 || Table > 3 || Size < 65)
                Refuse(); // 16-bit tables belong to 12-bit images
            for (int K = 0; K < 64; ++K)
                FQuant[Table][K] = P[1 + K];
            FQuantDefined[Table] = true;
            P += 65;
            Size -= 65;
        }
    }

    void Huffman(const std::uint8_t* P, std::size_t Size) {
        while (Size > 0) {
            if (Size < 17)
                Refuse();
            int Class = P[0] >> 4, Table = P[0] & 15;
            if (Class > 1 || Table > 3)
                Refuse();
            int Total = 0;
            for (int I = 0; I < 16; ++I)
                Total += P[1 + I];
            if (Total > 256 || static_cast<std::size_t>(17 + Total) > Size)
                Refuse();
            THuffman& T = Class == 0 ? FDcTables[Table] : FAcTables[Table];
            T.Build(P + 1, P + 17, Total);
            P += 17 + Total;
            Size -= 17 + Total;
        }
    }

    void Frame(const std::uint8_t* P, std::size_t Size) {
        if (FFrame || Size < 6)
            Refuse();
        int Precision = P[0];
        FHeight = P[1] << 8 | P[2];
        FWidth = P[3] << 8 | P[4];
        int Count = P[5];
        // A height of 0 would come later in a DNL marker, which is not supported.
        if (Precision != 8 || FHeight == 0 || FWidth == 0 || FHeight > JpegMaxSide ||
            FWidth > JpegMaxSide || (Count != 1 && Count != 3) ||
            Size != static_cast<std::size_t>(6 + 3 * Count))
            Refuse();
        for (int I = 0; I < Count; ++I) {
            TComponent C;
            C.Id = P[6 + 3 * I];
            C.H = P[7 + 3 * I] >> 4;
            C.V = P[7 + 3 * I] & 15;
            C.QuantTable = P[8 + 3 * I];
            if (C.H < 1 || C.H > 4 || C.V < 1 || C.V > 4 || C.QuantTable > 3)
                Refuse();
            for (const TComponent& Other : FComponents)
                if (Other.Id == C.Id)
                    Refuse();
            FComponents.push_back(C);
        }
        if (Count == 1) {
            // A single component is always coded block by block, whatever its factors say.
            FComponents[0].H = FComponents[0].V = 1;
        }
        for (const TComponent& C : FComponents) {
            FHMax = std::max(FHMax, C.H);
            FVMax = std::max(FVMax, C.V);
        }
        FMcuColumns = (FWidth + 8 * FHMax - 1) / (8 * FHMax);
        FMcuRows = (FHeight + 8 * FVMax - 1) / (8 * FVMax);
        FFrame = true;
    }

    void RestartInterval(const std::uint8_t* P, std::size_t Size) {
        if (Size != 2)
            Refuse();
        FRestartInterval = P[0] << 8 | P[1];
    }

    // Adobe's segment says whether three components are RGB rather than YCbCr.
    void Adobe(const std::uint8_t* P, std::size_t Size) {
        if (Size >= 12 && std::equal(P, P + 5, "Adobe"))
            FAdobeRgb = P[11] == 0;
    }

    void Scan(const std::uint8_t* P, std::size_t Size) {
        if (!FFrame || Size < 1)
            Refuse();
        std::size_t Count = P[0];
        if (Count < 1 || Count > FComponents.size() || Size != 4 + 2 * Count)
            Refuse();
        std::vector<TComponent*> InScan;
        int BlocksPerMcu = 0;
        for (std::size_t I = 0; I < Count; ++I) {
            int Id = P[1 + 2 * I], Dc = P[2 + 2 * I] >> 4, Ac = P[2 + 2 * I] & 15;
            auto Found = std::find_if(FComponents.begin(), FComponents.end(),
                                      [Id](const TComponent& C) { return C.Id == Id; });
            if (Found == FComponents.end() || Dc > 3 || Ac > 3 ||
                std::find(InScan.begin(), InScan.end(), &*Found) != InScan.end())
                Refuse();
            TComponent& C = *Found;
            if (!FDcTables[Dc].Defined || !FAcTables[Ac].Defined || !FQuantDefined[C.QuantTable])
                Refuse();
            C.Dc = &FDcTables[Dc];
            C.Ac = &FAcTables[Ac];
            C.Quant = FQuant[C.QuantTable];
            C.Predictor = 0;
            BlocksPerMcu += C.H * C.V;
            InScan.push_back(&C);
        }
        const std::uint8_t* Tail = P + 1 + 2 * Count;
        // Sequential coding: the whole spectrum at full precision in one scan.
        if (Tail[0] != 0 || Tail[1] != 63 || Tail[2] != 0)
            Refuse();
        if (Count > 1 && BlocksPerMcu > 10)
            Refuse();

        // A scan of one component runs over that component's own blocks, not whole MCUs.
        bool Interleaved = Count > 1;
        int Columns = FMcuColumns, Rows = FMcuRows;
        if (!Interleaved) {
            const TComponent& C = *InScan[0];
            Columns = ((FWidth * C.H + FHMax - 1) / FHMax + 7) / 8;
            Rows = ((FHeight * C.V + FVMax - 1) / FVMax + 7) / 8;
            BlocksPerMcu = 1;
        }
        // Every block takes at least two bits, so data that short cannot hold the scan: refuse
        // it before allocating for it.
        std::size_t Blocks = static_cast<std::size_t>(Columns) * Rows * BlocksPerMcu;
        if (Blocks > (FSize - FPos) * 4)
            Refuse();
        for (TComponent* C : InScan) {
            if (!C->Samples.empty())
                Refuse(); // a component in two scans
            C->Stride = FMcuColumns * C->H * 8;
            C->Rows = FMcuRows * C->V * 8;
            C->Samples.assign(static_cast<std::size_t>(C->Stride) * C->Rows, 0);
        }

        TBitReader Reader(FData, FSize, FPos);
        int Total = Columns * Rows, Restarts = 0;
        for (int Mcu = 0; Mcu < Total; ++Mcu) {
            if (FRestartInterval && Mcu > 0 && Mcu % FRestartInterval == 0) {
                Reader.Restart(Restarts++ & 7);
                for (TComponent* C : InScan)
                    C->Predictor = 0;
            }
            int McuX = Mcu % Columns, McuY = Mcu / Columns;
            if (!Interleaved) {
                Block(Reader, *InScan[0], McuX, McuY);
                continue;
            }
            for (TComponent* C : InScan)
                for (int By = 0; By < C->V; ++By)
                    for (int Bx = 0; Bx < C->H; ++Bx)
                        Block(Reader, *C, McuX * C->H + Bx, McuY * C->V + By);
        }
        FPos = Reader.Pos();
        ++FScans;
    }

    // One block's coefficients, decoded, dequantised and transformed into the component's
    // samples at block column X, row Y.
    void Block(TBitReader& Reader, TComponent& C, int X, int Y) {
        float Coef[64] = {};
        int Category = Reader.Decode(*C.Dc);
        if (Category > 11)
            Refuse();
        // Bounded so that no run of differences can overflow; real data stays far inside.
        C.Predictor = std::clamp(C.Predictor + Reader.Received(Category), -65536, 65536);
        Coef[0] = static_cast<float>(C.Predictor) * static_cast<float>(C.Quant[0]);
        for (int K = 1; K < 64;) {
            int Rs = Reader.Decode(*C.Ac);
            int Run = Rs >> 4, Bits = Rs & 15;
            if (Bits == 0) {
                if (Run != 15)
                    break; // end of block
                K += 16;
                continue;
            }
            K += Run;
            if (K > 63 || Bits > 10)
                Refuse();
            Coef[ZigZag[K]] =
                static_cast<float>(Reader.Received(Bits)) * static_cast<float>(C.Quant[K]);
            ++K;
        }
        InverseDct(Coef, &C.Samples[static_cast<std::size_t>(Y) * 8 * C.Stride + X * 8], C.Stride);
    }

    // Samples to pixels: each component's sample repeated over the pixels it covers, then
    // YCbCr (JFIF) to RGB.
    void Convert(TJpegPixels& Out) {
        if (FComponents.size() == 3 && FAdobeRgb)
            Refuse();
        Out.Width = FWidth;
        Out.Height = FHeight;
        Out.Bgrx.assign(static_cast<std::size_t>(FWidth) * FHeight, 0);
        std::vector<int> Column[3];
        for (std::size_t I = 0; I < FComponents.size(); ++I) {
            Column[I].resize(FWidth);
            for (int X = 0; X < FWidth; ++X)
                Column[I][X] = X * FComponents[I].H / FHMax;
        }
        for (int Y = 0; Y < FHeight; ++Y) {
            std::uint32_t* Row = &Out.Bgrx[static_cast<std::size_t>(Y) * FWidth];
            const std::uint8_t* Line[3];
            for (std::size_t I = 0; I < FComponents.size(); ++I) {
                const TComponent& C = FComponents[I];
                Line[I] = &C.Samples[static_cast<std::size_t>(Y * C.V / FVMax) * C.Stride];
            }
            if (FComponents.size() == 1) {
                for (int X = 0; X < FWidth; ++X) {
                    std::uint32_t G = Line[0][X];
                    Row[X] = G << 16 | G << 8 | G;
                }
                continue;
            }
            for (int X = 0; X < FWidth; ++X) {
                float Luma = Line[0][Column[0][X]];
                float Cb = Line[1][Column[1][X]] - 128.0f;
                float Cr = Line[2][Column[2][X]] - 128.0f;
                std::uint32_t R = Clamp255(Luma + 1.402f * Cr);
                std::uint32_t G = Clamp255(Luma - 0.344136f * Cb - 0.714136f * Cr);
                std::uint32_t B = Clamp255(Luma + 1.772f * Cb);
                Row[X] = R << 16 | G << 8 | B;
            }
        }
    }
};

} // namespace

bool DecodeJpeg(const std::string& Bytes, TJpegPixels& Out) {
    Out = TJpegPixels{};
    try {
        TDecoder(Bytes).Run(Out);
        return true;
    } catch (const TRefused&) {
        Out = TJpegPixels{};
        return false;
    }
}
