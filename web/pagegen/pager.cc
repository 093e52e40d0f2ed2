// Rendering of the pager.
#include "web/pagegen/pager.h"

#include "web/pagegen/escape.h"

namespace pagegen {

namespace {

void anchor(std::string& out, const std::string& href, std::string_view text, std::string_view id) {
  out += "<a href=\"" + href + "\"";
  if (!id.empty()) out += " id=\"" + std::string(id) + "\"";
  out += ">" + html(text) + "</a> ";
}

}  // namespace

void print_pager(std::string& out, long total, long page_size, long start, const PageLink& link,
                 std::string_view go_page, int id) {
  if (page_size <= 0 || total <= 0) return;
  long pages = (total + page_size - 1) / page_size;
  if (pages <= 1) return;
  if (start < 1) start = 1;
  out += "<nav class=\"pager\" aria-label=\"Pages\">\n<span class=\"pageof\">Page " +
         std::to_string((start + 10) / 10) + " of " + std::to_string(pages) + "</span>\n";
  long base = (start / 100) * 100;
  if (start / 100 > 0) {
    anchor(out, link(1), "<< First", "pg_first");
    anchor(out, link(base - 99), "<", "pg_prev");
  }
  int printed = 0;
  for (int i = 0; i < 10; ++i) {
    long number = (base + 10 * i) / 10 + 1;
    if (number > pages) break;
    long first = base + 10 * i + 1;
    if (first == start)
      out += "<b aria-current=\"page\">" + std::to_string(number) + "</b> ";
    else
      anchor(out, link(first), std::to_string(number), "");
    ++printed;
  }
  if (printed == 10 && base + 100 < total) {
    anchor(out, link(base + 101), ">", "pg_next");
    anchor(out, link(10 * pages - 9), "Last >>", "pg_last");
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
    long first = (i - 1) * page_size + 1;
    if (first == start)
      out += "<b aria-current=\"page\">" + std::to_string(i) + "</b> ";
    else
      out += "<a href=\"" + link(first) + "\">" + std::to_string(i) + "</a> ";
  }
  out += "</nav>\n";
}

}  // namespace pagegen
