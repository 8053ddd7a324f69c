#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tui/source.h"

// What the browser draws from its state: the list and detail screens and their parts. Every
// function reads the browser alone and changes nothing.
namespace tui {

class Browser;

// The whole screen: the detail view in detail mode, else the list view.
std::string RenderBrowser(const Browser& b);
// The list screen: header, rows or an empty note, footer.
std::string ListView(const Browser& b);
// The detail screen of the selected row (an empty row when none is selected).
std::string DetailView(const Browser& b);
// The header's two lines: name and count (of visibleCount rows shown), filter prompt and
// status note, and the rule.
std::vector<std::string> Header(const Browser& b, size_t visibleCount);
// The list footer for visibleCount rows shown, or the delete prompt while one is armed.
std::string Footer(const Browser& b, int visibleCount);
// The lines of one row: its title line, its Sub lines and a blank line.
std::vector<std::string> Row(const Browser& b, bool selected, const Item& item);
// The room for a row's title, in characters: at least 12.
int titleWidth(const Browser& b, const Item& item);
// lines cut or padded to the body's height, then the footer: one screen.
std::string frameLines(const Browser& b, std::vector<std::string> lines, std::string_view footer);

}  // namespace tui
