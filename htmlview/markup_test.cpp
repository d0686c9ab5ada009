#include "htmlview/markup.h"

#include "htmlview/dom.h"
#include "htmlview/escape.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zv {
namespace {

// Whatever a value holds, the markup reads back as exactly the elements the builder
// opened, with the value as the attribute and the text it was given.
TEST(Markup, HostileValuesStayValues) {
  const std::string alphabet[] = {
      "<",      ">",       "&", "\"",           "'",  "=", " ", "/", "a", "b", "amp;", "&quot;",
      "</div>", "<b x=\"", "Ж", "\xe2\x82\xac", "\\", ";"};
  std::mt19937 random(7);
  for (int round = 0; round < 500; ++round) {
    std::string value, text;
    for (int i = int(random() % 12); i > 0; --i) value += alphabet[random() % std::size(alphabet)];
    for (int i = int(random() % 12); i > 0; --i) text += alphabet[random() % std::size(alphabet)];
    markup m;
    m.open("div", {{"id", "outer"}, {"title", value}, attr::flag("selected", round % 2 == 0)})
        .text(text)
        .element("span", {{"n", round}}, value)
        .close("div");
    document doc;
    doc.load("<html><body>" + m.str() + "</body></html>");
    auto divs = doc.root().selectAll("div");
    ASSERT_EQ(divs.size(), 1u) << m.str();
    EXPECT_EQ(divs[0]->attribute("title"), value) << m.str();
    EXPECT_EQ(divs[0]->hasAttribute("selected"), round % 2 == 0);
    auto spans = doc.root().selectAll("div > span");
    ASSERT_EQ(spans.size(), 1u) << m.str();
    EXPECT_EQ(spans[0]->text(), value) << m.str();
    EXPECT_EQ(spans[0]->attribute("n"), std::to_string(round));
    EXPECT_TRUE(doc.root().selectAll("b").empty()) << m.str();
  }
}

// Attributes left out and numbers, in a list or gathered at run time; the UTF-16 escape (the option
// libraries') writes the same entities as the UTF-8 one.
TEST(Markup, AttributeKindsAndBothWidths) {
  markup m;
  m.open("option", {attr::when(false, "class", "x"),
                    attr::flag("checked", false),
                    {"v", -3},
                    attr::when(true, "class", "a&b")})
      .close("option");
  EXPECT_EQ(m.str(), "<option v=\"-3\" class=\"a&amp;b\"></option>");
  std::vector<attr> gathered = {attr::when(false, "class", "x"), {"v", -3}, {"t", "<"}};
  EXPECT_EQ(markup().open("option", gathered).str(), "<option v=\"-3\" t=\"&lt;\">");
  EXPECT_EQ(escaped(std::string_view("<a href=\"x\">&</a>")),
            "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;");
  EXPECT_EQ(escaped(std::u16string_view(u"<a href=\"x\">&</a>")),
            u"&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;");
  std::string text;
  appendEscaped(text, "say \"hi\" <now>", false);
  EXPECT_EQ(text, "say \"hi\" &lt;now&gt;");
}

}  // namespace
}  // namespace zv
