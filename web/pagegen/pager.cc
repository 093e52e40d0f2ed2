// Rendering of the pager.
#include "web/pagegen/pager.h"

#include "web/pagegen/escape.h"

namespace pagegen {

namespace {

void anchor(std::string& out, const std::string& href, std::string_view text, std::string_view id) {
  // The href goes in as it is because a PageLink result is already escaped; escaping it again
  // would spoil its entities. Only the text is escaped here, which labels such as "<< First" need.
  out += "<a href=\"" + href + "\"";
  if (!id.empty()) out += " id=\"" + std::string(id) + "\"";
  out += ">" + html(text) + "</a> ";
}

}  // namespace

void print_pager(std::string& out, long total, long page_size, long start, const PageLink& link,
                 std::string_view go_page, int id) {
  if (page_size <= 0 || total <= 0) return;
  // Rounds up: 100 entries at ten a page make 10 pages, 101 make 11.
  long pages = (total + page_size - 1) / page_size;
  if (pages <= 1) return;
  if (start < 1) start = 1;
  // Blocks of ten pages; with ten entries a page these are the starts 1,
  // 11, 21, ... and blocks of a hundred entries.
  const long block = 10 * page_size;
  out += "<nav class=\"pager\" aria-label=\"Pages\">\n<span class=\"pageof\">Page " +
         std::to_string((start - 1) / page_size + 1) + " of " + std::to_string(pages) + "</span>\n";
  // The number of entries before the current block. With ten a page, starts 1 to 100 give 0 and
  // start 101 gives 100.
  long base = ((start - 1) / block) * block;
  if (base > 0) {
    anchor(out, link(1), "<< First", "pg_first");
    anchor(out, link(base - block + 1), "<", "pg_prev");
  }
  int printed = 0;
  for (int i = 0; i < 10; ++i) {
    // Base is a multiple of page_size, so the division is exact: base 100 at ten a page begins
    // with page 11.
    long number = base / page_size + i + 1;
    if (number > pages) break;
    long first = base + page_size * i + 1;
    // Only a start that is the first entry of a page matches; for any other, no number is shown as
    // current.
    if (first == start)
      out += "<b aria-current=\"page\">" + std::to_string(number) + "</b> ";
    else
      anchor(out, link(first), std::to_string(number), "");
    ++printed;
  }
  // Exactly 100 entries fill the first block and get no ">". With 101, both ">" and "Last >>" lead
  // to entry 101.
  if (printed == 10 && base + block < total) {
    anchor(out, link(base + block + 1), ">", "pg_next");
    anchor(out, link(page_size * (pages - 1) + 1), "Last >>", "pg_last");
  }
  if (!go_page.empty()) {
    out += "<label>Go to page <input type=\"text\" name=\"pg_no\" id=\"pg_no\" size=\"4\"></label>\n"
           "<input type=\"button\" value=\"Go\" id=\"pg_go\" onclick=\"submitpg('" +
           js_attr(go_page) + "','" + std::to_string(id) + "')\">\n";
  }
  out += "<input type=\"hidden\" name=\"max_pg_no\" id=\"max_pg_no\" value=\"" +
         std::to_string(pages) + "\">\n</nav>\n";
}

void print_page_numbers(std::string& out, long total, long page_size, long start,
                        const PageLink& link) {
  if (page_size <= 0 || total <= 0) return;
  long pages = (total + page_size - 1) / page_size;
  if (pages <= 1) return;
  out += "<nav class=\"pager\" aria-label=\"Pages\">Pages: ";
  for (long i = 1; i <= pages; ++i) {
    // Page 3 at ten a page starts at entry 21. Start is compared as given, without the lower limit
    // print_pager applies.
    long first = (i - 1) * page_size + 1;
    if (first == start)
      out += "<b aria-current=\"page\">" + std::to_string(i) + "</b> ";
    else
      out += "<a href=\"" + link(first) + "\">" + std::to_string(i) + "</a> ";
  }
  out += "</nav>\n";
}

}  // namespace pagegen
