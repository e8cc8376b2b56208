#pragma once

#include <string>

#include "CliCommand.h"

// `enc verify`: the header CRC16 and the file MD5 of an .enc file, checked by the core's
// CryptographicFileMgr; its own texts for the outcome, exit code 4 for a failure.
class EncVerifyCommand : public CliCommand
{
public:
    CLI::App *declare(CLI::App &parent) override;
    int run() const override;

private:
    std::string m_file;
};
