// Criteria as the criteria functions read them. A text criterion may start with a comparison;
// what follows is a number when it reads as one, else a text with wildcards.
#include "sheets/calc/Criteria.h"

#include <cmath>
#include <cstring>

#include "sheets/calc/Coerce.h"
#include "sheets/calc/Support.h"

namespace sheets::calc {

// Builds the lookup key shared with CriteriaIndex and CriteriaPostings: a type letter and then the
// value, so the number 1, the text "1" and TRUE get different keys; text is lowercased so case
// doesn't split keys, and numbers use the raw bytes of the double.
std::string Criterion::keyOf(const Value& v)
{
    switch (v.type()) {
    case Type::Number: {
        double n = v.num();
        // Turns −0 into +0, whose bytes differ, so that −0 and 0 share one key.
        if (n == 0) {
            n = 0;
        }
        std::string k = "n";
        k.append(reinterpret_cast<const char*>(&n), sizeof n);
        return k;
    }
    case Type::Text:
        return "t" + lowerText(v.str());
    case Type::Boolean:
        return v.truth() ? "b1" : "b0";
    case Type::Error:
        return "e" + std::string(errorName(v.err()));
    default:
        return "z";
    }
}

// A non-text value becomes a criterion equal to it; text is read as an optional operator followed
// by a blank, a number, a Boolean, an error name or plain text, tried in that order.
Criterion::Criterion(const Value& c)
{
    switch (c.type()) {
    case Type::Number:
        kind_ = Kind::Number;
        number_ = c.num();
        exactKey_ = keyOf(c);
        return;
    case Type::Boolean:
        kind_ = Kind::Boolean;
        number_ = c.num();
        exactKey_ = keyOf(c);
        return;
    case Type::Error:
        kind_ = Kind::Error;
        text_ = std::string(errorName(c.err()));
        exactKey_ = keyOf(c);
        return;
    case Type::Empty:
        kind_ = Kind::Number; // a criterion left empty matches zeros... and nothing else
        number_ = 0;
        exactKey_ = keyOf(Value::number(0));
        return;
    default:
        break;
    }
    std::string_view s = c.str();
    static const struct {
        const char* text;
        Op op;
    } ops[] = {{"<=", Op::Le}, {">=", Op::Ge}, {"<>", Op::Ne},
               {"<", Op::Lt},  {">", Op::Gt},  {"=", Op::Eq}};
    bool explicitOp = false;
    for (const auto& o : ops) {
        if (s.substr(0, std::strlen(o.text)) == o.text) {
            op_ = o.op;
            s.remove_prefix(std::strlen(o.text));
            explicitOp = true;
            break;
        }
    }
    // "" and "=" match blanks, "<>" keeps Ne, and a lone "<" or similar keeps its operator, under
    // which matches returns false for every value.
    if (s.empty()) {
        kind_ = Kind::Blank;
        if (!explicitOp) {
            op_ = Op::Eq;
        }
        return;
    }
    // Only a number with no operator or with "=" gets an exact key; ">5" and "<>5" leave it empty.
    if (const auto n = textToNumber(s)) {
        kind_ = Kind::Number;
        number_ = *n;
        if (op_ == Op::Eq) {
            exactKey_ = keyOf(Value::number(*n));
        }
        return;
    }
    const std::string up = upperText(s);
    if (up == "TRUE" || up == "FALSE") {
        kind_ = Kind::Boolean;
        number_ = up == "TRUE" ? 1 : 0;
        if (op_ == Op::Eq) {
            exactKey_ = keyOf(Value::boolean(up == "TRUE"));
        }
        return;
    }
    ErrorCode e;
    // Error criteria set no exact key, so only matches can answer them.
    if (errorFromName(up, e)) {
        kind_ = Kind::Error;
        text_ = up;
        return;
    }
    kind_ = Kind::Text;
    text_ = std::string(s);
    // With a wildcard the exact key stays empty, since one key can't stand for every text the
    // pattern matches.
    wildcard_ = hasWildcards(text_);
    if (op_ == Op::Eq && !wildcard_) {
        exactKey_ = keyOf(Value::text(text_));
    }
}

// Reports the one-sided span of an ordering comparison of numbers; "<5" gives lo = −∞ inclusive
// and hi = 5 exclusive. Eq, Ne and non-number kinds return false and leave the outputs untouched.
bool Criterion::numberBounds(double& lo, bool& loInclusive, double& hi, bool& hiInclusive) const
{
    if (kind_ != Kind::Number || op_ == Op::Eq || op_ == Op::Ne) {
        return false;
    }
    lo = -HUGE_VAL;
    hi = HUGE_VAL;
    loInclusive = hiInclusive = true;
    if (op_ == Op::Lt || op_ == Op::Le) {
        hi = number_;
        hiInclusive = op_ == Op::Le;
    } else {
        lo = number_;
        loInclusive = op_ == Op::Ge;
    }
    return true;
}

bool Criterion::matches(const Value& v) const
{
    auto cmp = [this](int c) {
        switch (op_) {
        case Op::Eq:
            return c == 0;
        case Op::Ne:
            return c != 0;
        case Op::Lt:
            return c < 0;
        case Op::Le:
            return c <= 0;
        case Op::Gt:
            return c > 0;
        case Op::Ge:
            return c >= 0;
        }
        return false;
    };
    switch (kind_) {
    case Kind::Blank: {
        const bool blank = v.isEmpty() || (v.isText() && v.str().empty());
        // "<>" counts an empty text as non-blank, while "=" counts it as blank.
        if (op_ == Op::Ne) {
            return !v.isEmpty();
        }
        return op_ == Op::Eq ? blank : false;
    }
    case Kind::Number: {
        double n = 0;
        if (v.isNumber()) {
            n = v.num();
        } else if (v.isText() && op_ == Op::Eq) {
            const auto t = textToNumber(v.str());
            if (!t) {
                return false;
            }
            n = *t;
        } else {
            return op_ == Op::Ne;
        }
        return cmp(n < number_ ? -1 : n > number_ ? 1 : 0);
    }
    case Kind::Boolean:
        if (!v.isBoolean()) {
            return op_ == Op::Ne;
        }
        return cmp(v.num() < number_ ? -1 : v.num() > number_ ? 1 : 0);
    case Kind::Error:
        if (!v.isError()) {
            return op_ == Op::Ne;
        }
        // Errors compare only as equal or unequal, so "<" never matches and ">" matches any
        // different error.
        return cmp(errorName(v.err()) == text_ ? 0 : 1);
    case Kind::Text:
        if (!v.isText()) {
            if (op_ == Op::Ne) {
                return true;
            }
            return false;
        }
        if (op_ == Op::Eq || op_ == Op::Ne) {
            const bool same =
                wildcard_ ? wildcardMatch(text_, v.str()) : textEqualNoCase(text_, v.str());
            return op_ == Op::Eq ? same : !same;
        }
        // The cell's text is ordered against the criterion's, so "<b" matches "a".
        return cmp(compareTextNoCase(v.str(), text_));
    }
    return false;
}

} // namespace sheets::calc
