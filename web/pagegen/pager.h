// The pager under every list: "Page x of n", links to up to ten pages of the
// current block of a hundred entries, "<< First", "<", ">" and "Last >>"
// when there are more blocks, and the box to jump to a page; and the short
// pager of the small lists.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace pagegen {

// The address of the page list starting at entry `start`, already escaped
// for an href attribute.
using PageLink = std::function<std::string(long start)>;

// Prints the pager for `total` entries, `page_size` per page, the current
// list starting at `start` (1, 11, 21, ...). Nothing when there is one page
// or none. `go_page` and `id` are handed to submitpg() by the Go button;
// without a go_page the box is left out.
void print_pager(std::string& out, long total, long page_size, long start, const PageLink& link,
                 std::string_view go_page, int id);

// The short pager of the lists that never grow long (the SMS users, the
// authentic senders): "Pages: " and every page number, linked but for the
// current one. Nothing when there is one page or none.
void print_page_numbers(std::string& out, long total, long page_size, long start,
                        const PageLink& link);

}  // namespace pagegen
