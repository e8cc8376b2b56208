#pragma once

#include <cstdint>
#include <string>

#include "CliCommand.h"

// `enc encrypt`: FILE.bin.enc from a plain image FILE.bin, through the core's
// CryptographicFileMgr, with the header's key selectors and caller value as given. Every
// failure is exit code 4.
class EncEncryptCommand : public CliCommand
{
public:
    CLI::App *declare(CLI::App &parent) override;
    // Reads --selectors and --caller-value, which CLI11 takes as text (decimal or 0x..).
    std::string check() override;
    int run() const override;

private:
    bool parseSelectors();

    std::string m_file;
    int m_type = 1;
    std::string m_selectorsText = "0,0";
    std::string m_callerValueText = "0";
    uint8_t m_selector1 = 0;
    uint8_t m_selector2 = 0;
    uint32_t m_callerValue = 0;
};
