#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What a formula computes with: a number, a text, a Boolean, an error, nothing, an array of
// such values, or a reference to cells that is read only where a function or an operator asks
// for values. References stay references until then, because ROW, OFFSET, SUM and the range
// operator each need the cells, not what they hold.
namespace sheets::calc {

// The most cells an array made during a calculation may hold (about 180 MiB of values): a
// formula asking for more cannot be calculated, rather than exhaust memory.
inline constexpr std::uint64_t kMaxArrayCells = std::uint64_t{2} << 20;

enum class ErrorCode : std::uint8_t { Null, Div0, Value, Ref, Name, Num, NA, Spill, Calc };

// The application's name of an error ("#DIV/0!"); and back, nullopt-like Value when unknown.
std::string_view errorName(ErrorCode code);
bool errorFromName(std::string_view name, ErrorCode& out);

// A rectangle of cells on one sheet, or on each of a run of sheets (a 3-D reference);
// inclusive, 0-based.
struct Area {
    std::uint32_t sheet = 0, lastSheet = 0;
    std::uint32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    std::uint64_t rows() const { return std::uint64_t{r2} - r1 + 1; }
    std::uint64_t cols() const { return std::uint64_t{c2} - c1 + 1; }
    bool single() const { return r1 == r2 && c1 == c2 && sheet == lastSheet; }
};

class Value;
struct Matrix;

enum class Type : std::uint8_t { Empty, Number, Text, Boolean, Error, Array, Ref };

class Value {
public:
    Value() = default;
    static Value number(double n)
    {
        Value v;
        v.type_ = Type::Number;
        v.num_ = n;
        return v;
    }
    static Value boolean(bool b)
    {
        Value v;
        v.type_ = Type::Boolean;
        v.num_ = b ? 1 : 0;
        return v;
    }
    static Value text(std::string s)
    {
        Value v;
        v.type_ = Type::Text;
        v.text_ = std::move(s);
        return v;
    }
    static Value error(ErrorCode e)
    {
        Value v;
        v.type_ = Type::Error;
        v.error_ = e;
        return v;
    }
    static Value array(std::shared_ptr<const Matrix> m);
    static Value ref(const Area& a)
    {
        Value v;
        v.type_ = Type::Ref;
        v.areas_ = std::make_shared<std::vector<Area>>(1, a);
        return v;
    }
    static Value refs(std::vector<Area> areas)
    {
        Value v;
        v.type_ = Type::Ref;
        v.areas_ = std::make_shared<std::vector<Area>>(std::move(areas));
        return v;
    }

    Type type() const { return type_; }
    bool isEmpty() const { return type_ == Type::Empty; }
    bool isNumber() const { return type_ == Type::Number; }
    bool isText() const { return type_ == Type::Text; }
    bool isBoolean() const { return type_ == Type::Boolean; }
    bool isError() const { return type_ == Type::Error; }
    bool isArray() const { return type_ == Type::Array; }
    bool isRef() const { return type_ == Type::Ref; }

    double num() const { return num_; }
    bool truth() const { return num_ != 0; }
    const std::string& str() const { return text_; }
    ErrorCode err() const { return error_; }
    const Matrix& matrix() const { return *matrix_; }
    const std::shared_ptr<const Matrix>& matrixPtr() const { return matrix_; }
    const std::vector<Area>& areas() const { return *areas_; }

private:
    Type type_ = Type::Empty;
    ErrorCode error_ = ErrorCode::Value;
    double num_ = 0;
    std::string text_;
    std::shared_ptr<const Matrix> matrix_;
    std::shared_ptr<const std::vector<Area>> areas_;
};

// A rows x cols block of plain values (no references, no nested arrays), row by row.
struct Matrix {
    std::uint32_t rows = 0, cols = 0;
    std::vector<Value> cells;
    Matrix() = default;
    Matrix(std::uint32_t r, std::uint32_t c) : rows(r), cols(c), cells(std::size_t{r} * c) {}
    const Value& at(std::uint32_t r, std::uint32_t c) const
    {
        return cells[std::size_t{r} * cols + c];
    }
    Value& at(std::uint32_t r, std::uint32_t c) { return cells[std::size_t{r} * cols + c]; }
};

inline Value Value::array(std::shared_ptr<const Matrix> m)
{
    Value v;
    v.type_ = Type::Array;
    v.matrix_ = std::move(m);
    return v;
}

} // namespace sheets::calc
