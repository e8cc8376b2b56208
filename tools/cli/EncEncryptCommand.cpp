/*
 * Declares the `encrypt` subcommand, turns the selector and caller-value texts into numbers in
 * check(), and in run() hands the plain image to CryptographicFileMgr::encrypt. check() has to run
 * before run(): run() reads only m_selector1, m_selector2 and m_callerValue, which keep their zero
 * defaults otherwise. The manager is given only the input path, and the name printed on success is
 * that path plus ".enc".
 */
#include "EncEncryptCommand.h"

#include <CLI/CLI.hpp>

#include "CommonOptions.h"
#include "Console.h"
#include "EncFile.h"
#include "process/ExitCode.h"
#include "files/NumberText.h"
#include "files/OutputFile.h"
#include "firmware/CryptographicFileMgr.h"

CLI::App *EncEncryptCommand::declare(CLI::App &parent)
{
    CLI::App *command = parent.add_subcommand("encrypt", "Write FILE.bin.enc from a plain image FILE.bin");
    CommonOptions::refuseEmpty(
        command->add_option("FILE", m_file, "The plain image; its name must end in .bin")->required());
    // IsMember lets through only 0 or 1, so the narrowing to uint8_t in run() keeps the value.
    command->add_option("--type", m_type, "0: stored plain, 1: AES-128, chunk by chunk")
        ->check(CLI::IsMember({0, 1}))
        ->capture_default_str();
    // Kept as text here; check() turns it into numbers, so a bad value is refused with the whole
    // text quoted.
    command->add_option("--selectors", m_selectorsText, "Key selector bytes A,B (stored in the header)")
        ->capture_default_str();
    command->add_option("--caller-value", m_callerValueText, "32-bit value stored in the header")
        ->capture_default_str();
    return command;
}

std::string EncEncryptCommand::check()
{
    if (!parseSelectors())
        return "--selectors: expected two bytes A,B from 0 to 255 (decimal or 0x..), not \"" +
               m_selectorsText + "\"";
    uint64_t value = 0;
    // The upper bound is the largest uint32_t, so the cast below keeps the value; 4294967296 is
    // refused.
    if (!NumberText::parse(m_callerValueText, 0, 0xFFFFFFFFu, &value))
        return "--caller-value: expected a number from 0 to 4294967295 (decimal or 0x..), not \"" +
               m_callerValueText + "\"";
    m_callerValue = static_cast<uint32_t>(value);
    return {};
}

// "A,B" into two bytes.
bool EncEncryptCommand::parseSelectors()
{
    // Without a comma, as in "5", the text is refused at once; "7,0x20" splits into "7" and
    // "0x20".
    const std::size_t comma = m_selectorsText.find(',');
    if (comma == std::string::npos)
        return false;
    uint64_t first = 0;
    uint64_t second = 0;
    // Both halves are parsed before either member is set, so a refused text leaves the earlier
    // selectors as they were.
    if (!NumberText::parse(m_selectorsText.substr(0, comma), 0, 255, &first) ||
        !NumberText::parse(m_selectorsText.substr(comma + 1), 0, 255, &second))
        return false;
    m_selector1 = static_cast<uint8_t>(first);
    m_selector2 = static_cast<uint8_t>(second);
    return true;
}

int EncEncryptCommand::run() const
{
    const QString input = QString::fromStdString(m_file);
    const QString output = input + QStringLiteral(".enc");
    // The output must not be the input itself; a clash is a usage error, and nothing has been
    // written yet.
    const QString clash = OutputFile::clashError(output, {input});
    if (!clash.isEmpty()) {
        Console::error(clash);
        return ExitCode::kUsage;
    }
    CryptographicFileMgr manager;
    if (!manager.encrypt(input, m_callerValue, m_selector1, m_selector2, static_cast<uint8_t>(m_type))) {
        EncFile::printFailure(manager, input);
        return ExitCode::kFileError;
    }
    Console::out(QString::fromLatin1(CryptographicFileMgr::kEncryptOkText));
    Console::out(output);
    return ExitCode::kSuccess;
}
