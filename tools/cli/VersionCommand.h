#pragma once

#include <string>

#include "CliCommand.h"

// `version`: the version broadcast. Every answer within the wait is one line in the window's
// format, in arrival order; none at all is exit code 3.
class VersionCommand : public CliCommand
{
public:
    CLI::App *declare(CLI::App &parent) override;
    int run() const override;

private:
    std::string m_port;
    int m_waitMs = 500; // how long answers are collected
    bool m_json = false;
};
