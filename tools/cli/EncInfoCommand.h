#pragma once

#include <string>

#include "CliCommand.h"

// `enc info`: an .enc file's header, sizes and checks, in the format's own words or as JSON. A
// file cut short or one whose checks fail is exit code 4.
class EncInfoCommand : public CliCommand
{
public:
    CLI::App *declare(CLI::App &parent) override;
    int run() const override;

private:
    std::string m_file;
    bool m_json = false;
};
