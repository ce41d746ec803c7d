/*
 * Evaluates a plug-in's enable expression against the facts of a document. The parser computes
 * while it reads and builds no tree: each precedence level calls the next tighter one for its
 * operands, and Primary returns to Or for parentheses and the arguments of "in". The levels share
 * one position in the text, moved forward as tokens are consumed. Values are whole numbers, with 0
 * as false, and errors are thrown as HostError with the position reached.
 */
#include "filterhost/EnableExpression.h"

#include <cctype>
#include <charconv>
#include <map>
#include <vector>

#include "filterhost/HostError.h"

namespace filterhost {
namespace {

// Recursive descent, lowest precedence first: or, and, comparison, sum, product, unary, primary.
class Parser {
public:
    // Keeps references to both arguments, so they must outlive the parser.
    Parser(const std::string& text, const DocumentFacts& document) : m_sText(text), m_Document(document) {}

    // An expression must be used up to its end: in "1 2" the 1 is read and the 2 reported.
    long long Whole()
    {
        const long long value = Or();
        Skip();
        if (m_iPos != m_sText.size())
            Fail("unexpected text");
        return value;
    }

private:
    [[noreturn]] void Fail(const std::string& what)
    {
        throw HostError("cannot read the enable expression \"" + m_sText + "\": " + what + " at character " +
                        std::to_string(m_iPos + 1));
    }

    void Skip()
    {
        while (m_iPos < m_sText.size() && std::isspace(static_cast<unsigned char>(m_sText[m_iPos])))
            ++m_iPos;
    }

    // Skips white space and moves past the token if it comes next; otherwise it leaves the token
    // position for the next attempt. It matches by prefix, so callers must try longer operators
    // before shorter ones. m_iPos may equal the text's length but not exceed it, since compare
    // throws beyond that.
    bool Take(const char* token)
    {
        Skip();
        const std::string t = token;
        if (m_sText.compare(m_iPos, t.size(), t) != 0)
            return false;
        // "in" is a word: it must not run into a longer name.
        if (std::isalpha(static_cast<unsigned char>(t[0])) && m_iPos + t.size() < m_sText.size() &&
            (std::isalnum(static_cast<unsigned char>(m_sText[m_iPos + t.size()])) || m_sText[m_iPos + t.size()] == '_'))
            return false;
        m_iPos += t.size();
        return true;
    }

    void Expect(const char* token)
    {
        if (!Take(token))
            Fail(std::string("expected \"") + token + "\"");
    }

    long long Or()
    {
        long long value = And();
        while (Take("||")) {
            // The right side is parsed in a statement of its own. Written as `value || And()`, it
            // would be skipped for a true left side and its text left unread. And does the same
            // for its operands.
            const long long right = And();
            value = value || right;
        }
        return value;
    }

    long long And()
    {
        long long value = Comparison();
        while (Take("&&")) {
            const long long right = Comparison();
            value = value && right;
        }
        return value;
    }

    // "<=" and ">=" are tried before "<" and ">", which would otherwise match first and leave the
    // "=" behind. Comparisons share one level and group from the left: 3 > 2 > 1 becomes 1 > 1,
    // which is 0.
    long long Comparison()
    {
        long long value = Sum();
        for (;;) {
            if (Take("=="))
                value = value == Sum();
            else if (Take("!="))
                value = value != Sum();
            else if (Take("<="))
                value = value <= Sum();
            else if (Take(">="))
                value = value >= Sum();
            else if (Take("<"))
                value = value < Sum();
            else if (Take(">"))
                value = value > Sum();
            else
                return value;
        }
    }

    // The loop makes equal operators group from the left: 10 - 3 - 2 is 5, not 9.
    long long Sum()
    {
        long long value = Product();
        for (;;) {
            if (Take("+"))
                value += Product();
            else if (Take("-"))
                value -= Product();
            else
                return value;
        }
    }

    long long Product()
    {
        long long value = Unary();
        for (;;) {
            if (Take("*")) {
                value *= Unary();
            } else if (Take("/")) {
                const long long divisor = Unary();
                // Tested first because integer division by zero is undefined in C++. The quotient
                // is cut towards zero, so 7 / 2 is 3.
                if (divisor == 0)
                    Fail("division by zero");
                value /= divisor;
            } else {
                return value;
            }
        }
    }

    // Calls itself so that prefixes can be stacked: !!5 is 1. They bind tighter than the binary
    // operators, so !2 == 0 compares 0 with 0 and gives 1.
    long long Unary()
    {
        if (Take("!"))
            return !Unary();
        if (Take("-"))
            return -Unary();
        return Primary();
    }

    long long Primary()
    {
        if (Take("(")) {
            const long long value = Or();
            Expect(")");
            return value;
        }
        // in(subject, a, b, …) is 1 when the subject equals one of the values after it: in(3, 1,
        // 3) is 1, in(3) is 0. Or() stands left of `||` so that the remaining values are still
        // parsed after a match.
        if (Take("in")) {
            Expect("(");
            const long long subject = Or();
            bool found = false;
            while (Take(","))
                found = (Or() == subject) || found;
            Expect(")");
            return found;
        }
        Skip();
        // Starting on a digit keeps signs out of from_chars; a minus is handled by Unary. Reading
        // stops at the first non-digit.
        if (m_iPos < m_sText.size() && std::isdigit(static_cast<unsigned char>(m_sText[m_iPos]))) {
            long long value = 0;
            const auto [end, ec] = std::from_chars(m_sText.data() + m_iPos, m_sText.data() + m_sText.size(), value);
            if (ec != std::errc())
                Fail("a number out of range");
            m_iPos = static_cast<size_t>(end - m_sText.data());
            return value;
        }
        const size_t start = m_iPos;
        while (m_iPos < m_sText.size() &&
               (std::isalnum(static_cast<unsigned char>(m_sText[m_iPos])) || m_sText[m_iPos] == '_'))
            ++m_iPos;
        if (start == m_iPos)
            Fail("expected a name, a number or \"(\"");
        const std::string name = m_sText.substr(start, m_iPos - start);
        // The start goes along so that an unknown name can be reported where it begins.
        return Name(name, start);
    }

    // Document facts are looked up first, then the constants, case-sensitively. The table is
    // static and so built once, at the first name.
    long long Name(const std::string& name, size_t at)
    {
        static const std::map<std::string, int> modes = {
            {"BitmapMode", BitmapMode},
            {"GrayScaleMode", GrayScaleMode},
            {"IndexedMode", IndexedMode},
            {"RGBMode", RGBMode},
            {"CMYKMode", CMYKMode},
            {"HSLMode", HSLMode},
            {"HSBMode", HSBMode},
            {"MultichannelMode", MultichannelMode},
            {"DuotoneMode", DuotoneMode},
            {"LabMode", LabMode},
            {"Gray16Mode", Gray16Mode},
            {"RGB48Mode", RGB48Mode},
            {"Lab48Mode", Lab48Mode},
            {"CMYK64Mode", CMYK64Mode},
            {"DeepMultichannelMode", DeepMultichannelMode},
            {"Duotone16Mode", Duotone16Mode},
            {"false", 0},
            {"true", 1},
        };
        if (name == "PSHOP_ImageMode")
            return m_Document.imageMode;
        if (name == "PSHOP_ImageDepth")
            return m_Document.depth;
        if (name == "PSHOP_NumChannels")
            return m_Document.channels;
        const auto it = modes.find(name);
        if (it == modes.end()) {
            // Fail reports m_iPos, which is already past the name, so it is set back.
            m_iPos = at;
            Fail("unknown name \"" + name + "\"");
        }
        return it->second;
    }

    const std::string& m_sText;
    const DocumentFacts& m_Document;
    size_t m_iPos = 0;
};

} // namespace

// Any nonzero result counts as true. Text that cannot be parsed, an empty expression included,
// throws HostError instead of giving false.
bool EvaluateEnableExpression(const std::string& expression, const DocumentFacts& document)
{
    return Parser(expression, document).Whole() != 0;
}

} // namespace filterhost
