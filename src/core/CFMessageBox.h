#pragma once
// Where message boxes of core code go. Until the UI installs its themed box (which shows it on
// the UI thread even when a worker asks), the default sink writes the text to stderr and
// answers OK. Tests install their own sink.
#include <cstdint>
#include <memory>
#include <string>

// Style bits and answers, numbered as the program's callers know them.
constexpr std::uint32_t kMessageBoxOk = 0x0;
constexpr std::uint32_t kMessageBoxOkCancel = 0x1;
constexpr std::uint32_t kMessageBoxYesNo = 0x4;
constexpr std::uint32_t kMessageBoxIconError = 0x10;
constexpr std::uint32_t kMessageBoxIconQuestion = 0x20;
constexpr std::uint32_t kMessageBoxIconExclamation = 0x30;
constexpr std::uint32_t kMessageBoxIconInformation = 0x40;
constexpr std::uint32_t kMessageBoxSetForeground = 0x10000;
constexpr std::uint32_t kMessageBoxTopmost = 0x40000;

constexpr int kMessageBoxIdOk = 1;
constexpr int kMessageBoxIdCancel = 2;
constexpr int kMessageBoxIdYes = 6;
constexpr int kMessageBoxIdNo = 7;

class CFMessageBoxSink
{
public:
    virtual ~CFMessageBoxSink() = default;
    // Shows the text modally and returns the answer; may be called from any thread.
    virtual int show(const std::wstring& text, std::uint32_t style) = 0;
};

// Installs the sink (null restores the default); a sink in use stays alive until its call returns.
void setMessageBoxSink(std::shared_ptr<CFMessageBoxSink> sink);
std::shared_ptr<CFMessageBoxSink> messageBoxSink();
