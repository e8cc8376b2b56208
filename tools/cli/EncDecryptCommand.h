#pragma once

#include <string>

#include "CliCommand.h"

// `enc decrypt`: the plain image of an .enc file, through the core's firmware-image loader (which
// also checks the image MD5), written whole or not at all. Every failure is exit code 4.
class EncDecryptCommand : public CliCommand
{
public:
    CLI::App *declare(CLI::App &parent) override;
    int run() const override;

private:
    std::string m_file;
    std::string m_output;
};
