#pragma once
// The application's message box: the toolkit's own dialog, modal, kept on top and brought to the
// front, with the application's title as caption. Shown on the UI thread whichever thread asks.
#include "core/CFMessageBox.h"

#include <QMessageBox>

#include <memory>
#include <string>

class AppMessageBoxSink : public CFMessageBoxSink, public std::enable_shared_from_this<AppMessageBoxSink>
{
public:
    explicit AppMessageBoxSink(std::wstring caption);
    int show(const std::wstring& text, std::uint32_t style) override;

    // The box for these flags, not yet shown (its answer comes from answerOf).
    static std::unique_ptr<QMessageBox> makeBox(const std::wstring& caption, const std::wstring& text,
        std::uint32_t style);
    // The identifier the program's callers know for the button that closed the box.
    static int answerOf(const QMessageBox& box);

private:
    int showHere(const std::wstring& text, std::uint32_t style) const;

    std::wstring m_caption;
};

// Installs the application's box as the sink of every message box (start-up, UI thread).
void installAppMessageBox(const std::wstring& caption);
