// CONVERT(number, from_unit, to_unit): the application's table of units, each with its factor
// to its category's base unit, and the prefixes it takes (the metric ones on most units, the
// binary ones on bits and bytes; an area's or a volume's prefix is squared or cubed).
// Temperatures are not proportional and go through kelvin.
#include <cmath>
#include <cstring>
#include <string>

#include "sheets/calc/Support.h"

namespace sheets::calc {

namespace {

// The category of a unit: convert answers #N/A unless both units share one, and Temperature alone
// goes through kelvin instead of a factor.
enum class Kind {
    Mass,
    Distance,
    Time,
    Pressure,
    Force,
    Energy,
    Power,
    Magnetism,
    Temperature,
    Volume,
    Area,
    Information,
    Speed
};

// One row of kUnits: a value in this unit times factor gives the value in its kind's base unit;
// power defaults to 1, so only the rows that set it raise a prefix's factor.
struct Unit {
    const char* name;
    Kind kind;
    double factor;   // to the kind's base unit
    bool prefixable; // takes metric prefixes (and binary ones for information)
    int power = 1;   // 2 for areas, 3 for volumes: the prefix counts that many times
};

// The factors are the application's (facts of its documentation and its own results), and so
// are its oddities: "mph" and "uk_pt" take prefixes, millimetres of mercury are 133.322 Pa
// where a torr is 101325/760.
const Unit kUnits[] = {
    // mass, in grams
    {"g", Kind::Mass, 1, true},
    {"sg", Kind::Mass, 14593.9029372064, false},
    {"lbm", Kind::Mass, 453.59237, false},
    {"u", Kind::Mass, 1.660538782e-24, true},
    {"ozm", Kind::Mass, 28.349523125, false},
    {"grain", Kind::Mass, 0.06479891, false},
    {"cwt", Kind::Mass, 45359.237, false},
    {"shweight", Kind::Mass, 45359.237, false},
    {"uk_cwt", Kind::Mass, 50802.34544, false},
    {"lcwt", Kind::Mass, 50802.34544, false},
    {"hweight", Kind::Mass, 50802.34544, false},
    {"stone", Kind::Mass, 6350.29318, false},
    {"ton", Kind::Mass, 907184.74, false},
    {"uk_ton", Kind::Mass, 1016046.9088, false},
    {"LTON", Kind::Mass, 1016046.9088, false},
    {"brton", Kind::Mass, 1016046.9088, false},
    // distance, in metres
    {"m", Kind::Distance, 1, true},
    {"mi", Kind::Distance, 1609.344, false},
    {"Nmi", Kind::Distance, 1852, false},
    {"in", Kind::Distance, 0.0254, false},
    {"ft", Kind::Distance, 0.3048, false},
    {"yd", Kind::Distance, 0.9144, false},
    {"ang", Kind::Distance, 1e-10, true},
    {"ell", Kind::Distance, 1.143, false},
    {"ly", Kind::Distance, 9460730472580800, true},
    {"parsec", Kind::Distance, 30856775812815500, true},
    {"pc", Kind::Distance, 30856775812815500, true},
    {"Picapt", Kind::Distance, 0.0254 / 72, false},
    {"Pica", Kind::Distance, 0.0254 / 72, false},
    {"pica", Kind::Distance, 0.0254 / 6, false},
    {"survey_mi", Kind::Distance, 5280.0 * 1200 / 3937, false},
    // time, in seconds
    {"yr", Kind::Time, 31557600, false},
    {"day", Kind::Time, 86400, false},
    {"d", Kind::Time, 86400, false},
    {"hr", Kind::Time, 3600, false},
    {"mn", Kind::Time, 60, false},
    {"min", Kind::Time, 60, false},
    {"sec", Kind::Time, 1, true},
    {"s", Kind::Time, 1, true},
    // pressure, in pascals
    {"Pa", Kind::Pressure, 1, true},
    {"p", Kind::Pressure, 1, true},
    {"atm", Kind::Pressure, 101325, true},
    {"at", Kind::Pressure, 101325, true},
    {"mmHg", Kind::Pressure, 133.322, true},
    {"psi", Kind::Pressure, 6894.75729316836, false},
    {"Torr", Kind::Pressure, 101325.0 / 760, false},
    // force, in newtons
    {"N", Kind::Force, 1, true},
    {"dyn", Kind::Force, 1e-5, true},
    {"dy", Kind::Force, 1e-5, true},
    {"lbf", Kind::Force, 4.4482216152605, false},
    {"pond", Kind::Force, 0.00980665, true},
    // energy, in joules
    {"J", Kind::Energy, 1, true},
    {"e", Kind::Energy, 1e-7, true},
    {"c", Kind::Energy, 4.184, true},
    {"cal", Kind::Energy, 4.1868, true},
    {"eV", Kind::Energy, 1.602176487e-19, true},
    {"ev", Kind::Energy, 1.602176487e-19, true},
    {"HPh", Kind::Energy, 2684519.53769617, false},
    {"hh", Kind::Energy, 2684519.53769617, false},
    {"Wh", Kind::Energy, 3600, true},
    {"wh", Kind::Energy, 3600, true},
    {"flb", Kind::Energy, 1.3558179483314, false},
    {"BTU", Kind::Energy, 1055.05585262, false},
    {"btu", Kind::Energy, 1055.05585262, false},
    // power, in watts
    {"HP", Kind::Power, 745.69987158227, false},
    {"h", Kind::Power, 745.69987158227, false},
    {"PS", Kind::Power, 735.49875, false},
    {"W", Kind::Power, 1, true},
    {"w", Kind::Power, 1, true},
    // magnetism, in teslas
    {"T", Kind::Magnetism, 1, true},
    {"ga", Kind::Magnetism, 1e-4, true},
    // temperature: the factor is unused
    {"C", Kind::Temperature, 0, false},
    {"cel", Kind::Temperature, 0, false},
    {"F", Kind::Temperature, 0, false},
    {"fah", Kind::Temperature, 0, false},
    {"K", Kind::Temperature, 0, true},
    {"kel", Kind::Temperature, 0, true},
    {"Rank", Kind::Temperature, 0, false},
    {"Reau", Kind::Temperature, 0, false},
    // volume, in cubic metres
    {"tsp", Kind::Volume, 4.92892159375e-06, false},
    {"tspm", Kind::Volume, 5e-06, false},
    {"tbs", Kind::Volume, 1.478676478125e-05, false},
    {"oz", Kind::Volume, 2.95735295625e-05, false},
    {"cup", Kind::Volume, 0.0002365882365, false},
    {"pt", Kind::Volume, 0.000473176473, false},
    {"us_pt", Kind::Volume, 0.000473176473, false},
    {"uk_pt", Kind::Volume, 0.00056826125, true},
    {"qt", Kind::Volume, 0.000946352946, false},
    {"uk_qt", Kind::Volume, 0.0011365225, false},
    {"gal", Kind::Volume, 0.003785411784, false},
    {"uk_gal", Kind::Volume, 0.00454609, false},
    {"l", Kind::Volume, 0.001, true},
    {"L", Kind::Volume, 0.001, true},
    {"lt", Kind::Volume, 0.001, true},
    {"ang3", Kind::Volume, 1e-30, true, 3},
    {"ang^3", Kind::Volume, 1e-30, true, 3},
    {"barrel", Kind::Volume, 0.158987294928, false},
    {"bushel", Kind::Volume, 0.03523907016688, false},
    {"ft3", Kind::Volume, 0.028316846592, false},
    {"ft^3", Kind::Volume, 0.028316846592, false},
    {"in3", Kind::Volume, 1.6387064e-05, false},
    {"in^3", Kind::Volume, 1.6387064e-05, false},
    {"ly3", Kind::Volume, 8.46786664623715e+47, false},
    {"ly^3", Kind::Volume, 8.46786664623715e+47, false},
    {"m3", Kind::Volume, 1, true, 3},
    {"m^3", Kind::Volume, 1, true, 3},
    {"mi3", Kind::Volume, 4168181825.44058, false},
    {"mi^3", Kind::Volume, 4168181825.44058, false},
    {"yd3", Kind::Volume, 0.764554857984, false},
    {"yd^3", Kind::Volume, 0.764554857984, false},
    {"Nmi3", Kind::Volume, 6352182208, false},
    {"Nmi^3", Kind::Volume, 6352182208, false},
    {"Picapt3", Kind::Volume, 4.39039566186557e-11, false},
    {"Picapt^3", Kind::Volume, 4.39039566186557e-11, false},
    {"Pica3", Kind::Volume, 4.39039566186557e-11, false},
    {"Pica^3", Kind::Volume, 4.39039566186557e-11, false},
    {"GRT", Kind::Volume, 2.8316846592, false},
    {"regton", Kind::Volume, 2.8316846592, false},
    {"MTON", Kind::Volume, 1.13267386368, false},
    // area, in square metres
    {"uk_acre", Kind::Area, 4046.8564224, false},
    {"us_acre", Kind::Area, 4046.87260987425, false},
    {"ang2", Kind::Area, 1e-20, true, 2},
    {"ang^2", Kind::Area, 1e-20, true, 2},
    {"ar", Kind::Area, 100, true},
    {"ft2", Kind::Area, 0.09290304, false},
    {"ft^2", Kind::Area, 0.09290304, false},
    {"ha", Kind::Area, 10000, false},
    {"in2", Kind::Area, 0.00064516, false},
    {"in^2", Kind::Area, 0.00064516, false},
    {"ly2", Kind::Area, 8.95054210748189e+31, false},
    {"ly^2", Kind::Area, 8.95054210748189e+31, false},
    {"m2", Kind::Area, 1, true, 2},
    {"m^2", Kind::Area, 1, true, 2},
    {"Morgen", Kind::Area, 2500, false},
    {"mi2", Kind::Area, 2589988.110336, false},
    {"mi^2", Kind::Area, 2589988.110336, false},
    {"Nmi2", Kind::Area, 3429904, false},
    {"Nmi^2", Kind::Area, 3429904, false},
    {"Picapt2", Kind::Area, 1.24452160493827e-07, false},
    {"Pica2", Kind::Area, 1.24452160493827e-07, false},
    {"Pica^2", Kind::Area, 1.24452160493827e-07, false},
    {"Picapt^2", Kind::Area, 1.24452160493827e-07, false},
    {"yd2", Kind::Area, 0.83612736, false},
    {"yd^2", Kind::Area, 0.83612736, false},
    // information, in bits
    {"bit", Kind::Information, 1, true},
    {"byte", Kind::Information, 8, true},
    // speed, in metres a second
    {"admkn", Kind::Speed, 0.514773333333333, false},
    {"kn", Kind::Speed, 1852.0 / 3600, false},
    {"m/h", Kind::Speed, 1.0 / 3600, true},
    {"m/hr", Kind::Speed, 1.0 / 3600, true},
    {"m/s", Kind::Speed, 1, true},
    {"m/sec", Kind::Speed, 1, true},
    {"mph", Kind::Speed, 0.44704, true},
};

// A prefix that findUnit may put before a prefixable unit's name; binary ones are accepted only
// before Information units.
struct Prefix {
    const char* name;
    double factor;
    bool binary;
};
// Scanned in order by findUnit, which takes the first prefix whose remaining text names a
// prefixable unit; "M" is tried before "Mi", but for "Mibyte" the rest "ibyte" names no unit, so
// the scan goes on to "Mi" and yields 2^20.
const Prefix kPrefixes[] = {
    {"Y", 1e24, false},   {"Z", 1e21, false},   {"E", 1e18, false},   {"P", 1e15, false},
    {"T", 1e12, false},   {"G", 1e9, false},    {"M", 1e6, false},    {"k", 1e3, false},
    {"h", 1e2, false},    {"da", 1e1, false},   {"e", 1e1, false},    {"d", 1e-1, false},
    {"c", 1e-2, false},   {"m", 1e-3, false},   {"u", 1e-6, false},   {"n", 1e-9, false},
    {"p", 1e-12, false},  {"f", 1e-15, false},  {"a", 1e-18, false},  {"z", 1e-21, false},
    {"y", 1e-24, false},  {"ki", 0x1p10, true}, {"Mi", 0x1p20, true}, {"Gi", 0x1p30, true},
    {"Ti", 0x1p40, true}, {"Pi", 0x1p50, true}, {"Ei", 0x1p60, true}, {"Zi", 0x1p70, true},
    {"Yi", 0x1p80, true},
};

// A unit as written, with the factor of its prefix; false when there is no such unit. A name
// of the table itself wins over a prefix reading of it ("mi" is the mile, not a milli-"i").
bool findUnit(const std::string& text, const Unit*& unit, double& scale)
{
    // An exact name is looked up first and carries no prefix, so table names such as "Pa", "ha" or
    // "mi" are never read as a prefix plus a shorter unit.
    for (const Unit& u : kUnits) {
        if (text == u.name) {
            unit = &u;
            scale = 1;
            return true;
        }
    }
    for (const Prefix& p : kPrefixes) {
        const std::size_t n = std::strlen(p.name);
        // The text must be strictly longer than the prefix, so a bare "k" never matches with an
        // empty rest; the comparison is case-sensitive, which keeps "m" (1e-3) apart from "M"
        // (1e6).
        if (text.size() <= n || text.compare(0, n, p.name) != 0) {
            continue;
        }
        const std::string rest = text.substr(n);
        for (const Unit& u : kUnits) {
            // Units that take no prefix are skipped, so "kft" or "kmi" find nothing and convert
            // answers #N/A.
            if (!u.prefixable || rest != u.name) {
                continue;
            }
            // A binary prefix before any other kind is rejected, so "kim" is not read as 1024
            // metres and the scan moves on.
            if (p.binary && u.kind != Kind::Information) {
                continue;
            }
            unit = &u;
            // The prefix counts once per dimension: "km2" has power 2, so scale is 1e3^2 = 1e6 and
            // 1 km2 becomes 1e6 square metres; "kbyte" gives 1e3, with the byte's own factor of 8
            // applied later.
            scale = std::pow(p.factor, u.power);
            return true;
        }
    }
    // Neither an exact name nor a prefix reading matched; convert then answers #N/A.
    return false;
}

// Turns a temperature in the named unit into kelvin; any name not tested, which for table rows
// means K and kel, passes through unchanged. Example: 212 F gives (212 − 32) × 5/9 + 273.15 =
// 373.15.
double toKelvin(const std::string& name, double x)
{
    if (name == "C" || name == "cel") {
        return x + 273.15;
    }
    if (name == "F" || name == "fah") {
        return (x - 32) * 5 / 9 + 273.15;
    }
    // Rankine uses the Fahrenheit step size but starts at absolute zero, so there is no offset:
    // 491.67 Rank gives 273.15.
    if (name == "Rank") {
        return x * 5 / 9;
    }
    if (name == "Reau") {
        return x * 1.25 + 273.15;
    }
    return x; // K, kel
}
// The inverse of toKelvin for the same names, so fromKelvin(u, toKelvin(u, x)) gives back x up to
// rounding; 373.15 K to Reau is (373.15 − 273.15) × 0.8 = 80.
double fromKelvin(const std::string& name, double k)
{
    if (name == "C" || name == "cel") {
        return k - 273.15;
    }
    if (name == "F" || name == "fah") {
        return (k - 273.15) * 9 / 5 + 32;
    }
    if (name == "Rank") {
        return k * 9 / 5;
    }
    if (name == "Reau") {
        return (k - 273.15) * 0.8;
    }
    return k;
}

// Reads the number and both unit names, resolves each name with findUnit, then either scales
// through the kind's base unit or, for temperatures, goes through kelvin.
Value convert(Evaluator& ev, Args a)
{
    double x = 0;
    std::string from, to;
    Value err;
    // Arguments are checked in order and the first failing one's error, which the helper writes
    // into err, is returned.
    if (!argNumber(ev, a[0], x, err) || !argText(a[1], from, err) || !argText(a[2], to, err)) {
        return err;
    }
    const Unit* uf = nullptr;
    const Unit* ut = nullptr;
    double sf = 1, st = 1;
    // An unknown name on either side, or units of different kinds such as "m" to "g", yields #N/A.
    if (!findUnit(from, uf, sf) || !findUnit(to, ut, st) || uf->kind != ut->kind) {
        return fail(ErrorCode::NA);
    }
    // The temperature rows carry factor 0, so they must leave before the proportional formula
    // below, which would otherwise divide by zero.
    if (uf->kind == Kind::Temperature) {
        // Prefixes scale only the kelvin side, since only K and kel are prefixable and sf and st
        // stay 1 for the others. Example: CONVERT(5,"mK","C") turns 5 × 1e-3 = 0.005 K into 0.005
        // − 273.15 = −273.145.
        return numberResult(fromKelvin(ut->name, toKelvin(uf->name, x * sf)) / st);
    }
    // Both sides meet at the base unit: CONVERT(1,"mi","km") is 1 × (1 × 1609.344) / (1e3 × 1) =
    // 1.609344.
    return numberResult(x * (sf * uf->factor) / (st * ut->factor));
}

} // namespace

// Appends the CONVERT entry, bound to convert, to the caller's list of function definitions.
void addConvertFunction(std::vector<FunctionDef>& out)
{
    out.push_back({"CONVERT", convert, 3, 3, "v"});
}

} // namespace sheets::calc
