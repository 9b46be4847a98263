#pragma once
// A fresh, empty folder for one test, removed with everything in it afterwards.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

class TTempFolder {
public:
    // Made in Base, by default the system's folder for temporary files.
    explicit TTempFolder(const std::filesystem::path& Base = std::filesystem::temp_directory_path()) {
        std::random_device Rd;
        for (;;) {
            FPath = Base / ("korvan-test-" + std::to_string(Rd()) + std::to_string(Rd()));
            if (std::filesystem::create_directory(FPath))
                break;
        }
    }
    ~TTempFolder() {
        std::error_code Ignored;
        std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, Ignored);
        std::filesystem::remove_all(FPath, Ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    // The full path of Name inside the folder, as the system's string.
    std::string operator/(const std::string& Name) const { return (FPath / Name).string(); }
    // The folder with its trailing delimiter.
    std::string WithDelimiter() const { return (FPath / "").string(); }

    void Write(const std::string& Name, const std::string& Bytes) const {
        std::ofstream(FPath / Name, std::ios::binary | std::ios::trunc) << Bytes;
    }
    std::string Read(const std::string& Name) const {
        std::ifstream In(FPath / Name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    }
    // Names of every entry in the folder, for checking that nothing was left behind.
    std::vector<std::string> Entries() const {
        std::vector<std::string> Names;
        for (const auto& E : std::filesystem::directory_iterator(FPath))
            Names.push_back(E.path().filename().string());
        std::sort(Names.begin(), Names.end());
        return Names;
    }

private:
    std::filesystem::path FPath;
};
