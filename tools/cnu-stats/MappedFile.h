#pragma once
// A whole file mapped read-only into memory; throws std::runtime_error when it cannot be.

#include <cstddef>
#include <string>
#include <string_view>

class TMappedFile {
public:
    explicit TMappedFile(const std::string& Path);
    ~TMappedFile();
    TMappedFile(const TMappedFile&) = delete;
    TMappedFile& operator=(const TMappedFile&) = delete;
    std::string_view Bytes() const { return std::string_view(FData, FSize); }

private:
    const char* FData = nullptr;
    std::size_t FSize = 0;
};
