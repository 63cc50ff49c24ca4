// The worksheet functions case by case: one table per group of functions, each row a formula
// and the text the application shows for it, on the cells MiniBook.h lists. The cases are the
// rules that are easy to get wrong: errors passed on or raised, what counts in a range, texts
// read as numbers, empty cells, wildcards, rounding at the edges.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "MiniBook.h"

namespace {

using Cases = std::vector<std::pair<const char*, const char*>>;

// Runs each row against one MiniBook, so every row sees the same seeded cells: A1:A6 hold 1, 2, 3,
// 4, 5, 10.5; B1:B4 the texts apple, Banana, cherry, apple, with B5 empty; C1 and C2 TRUE and
// FALSE; D1 the error #N/A; E1 the text "3"; F1:F3 the numbers 45292, 45306, 45323.
void check(const Cases& cases)
{
    tabulix_test::MiniBook book;
    for (const auto& [formula, expected] : cases) {
        // EXPECT_EQ keeps going after a mismatch, so every failing row is reported with its
        // formula. A row that fails to parse yields "PARSE: " plus the parser's problem, and one
        // that throws Unsupported yields "UNSUPPORTED". Arrays come back in braces, with ","
        // between columns and ";" between rows.
        EXPECT_EQ(book.eval(formula), expected) << "=" << formula;
    }
}

// Worked rows: LCM of A1:A5 = 1..5 is 60. SUBTOTAL 9 sums them to 15 and SUBTOTAL 1 averages them
// to 3, while 109 must throw Unsupported. AGGREGATE 14 finds the second largest of 1..5 and 10.5,
// which is 5. Over A1:D1 (1, apple, TRUE, #N/A), option 6 yields 1 and option 4 passes on D1's
// #N/A. MMULT gives 1*5+2*6=17 and 3*5+4*6=39. MDETERM gives 1*4-2*3=-2. SERIESSUM gives
// 1*2^1+1*2^2=6. GCD reads the literal text "24" as a number, but TRUE and the texts in B1:B2 give
// #VALUE!.
TEST(FunctionCases, MathAndTrigonometry)
{
    check({
        {"ROMAN(499)", "CDXCIX"},
        {"ROMAN(499,1)", "LDVLIV"},
        {"ROMAN(499,4)", "ID"},
        {"ROMAN(499,FALSE)", "ID"},
        {"ROMAN(4000)", "#VALUE!"},
        {"_xlfn.ARABIC(\"MCMXC\")", "1990"},
        {"FLOOR(-2.5,2)", "-4"},
        {"FLOOR(-2.5,-2)", "-2"},
        {"FLOOR(5,0)", "#DIV/0!"},
        {"FLOOR(0,0)", "0"},
        {"FLOOR(5,-1)", "#NUM!"},
        {"FLOOR(-1E-12,7)", "-7"},
        {"CEILING(-2.5,2)", "-2"},
        {"CEILING(5,0)", "0"},
        {"CEILING(0.3,0.1)", "0.3"},
        {"_xlfn.CEILING.MATH(-2.5,2,1)", "-4"},
        {"_xlfn.FLOOR.MATH(-2.5)", "-3"},
        {"ISO.CEILING(-4.5)", "-4"},
        {"GCD(12,18,\"24\")", "6"},
        {"GCD(12,TRUE)", "#VALUE!"},
        {"GCD(B1:B2)", "#VALUE!"},
        {"GCD(-4)", "#NUM!"},
        {"LCM(4,6,0)", "0"},
        {"LCM(A1:A5)", "60"},
        {"SUBTOTAL(9,A1:A5)", "15"},
        {"SUBTOTAL(1,A1:A5)", "3"},
        {"SUBTOTAL(109,A1:A5)", "UNSUPPORTED"},
        {"_xlfn.AGGREGATE(14,6,A1:A6,2)", "5"},
        {"_xlfn.AGGREGATE(4,6,A1:D1)", "1"},
        {"_xlfn.AGGREGATE(4,4,A1:D1)", "#N/A"},
        {"MMULT({1,2;3,4},{5;6})", "{17;39}"},
        {"MMULT({1,2},{1,2})", "#VALUE!"},
        {"MDETERM({1,2;3,4})", "-2"},
        {"MINVERSE({2,0;0,4})", "{0.5,0;0,0.25}"},
        {"MINVERSE({1,2;2,4})", "#NUM!"},
        {"_xlfn.MUNIT(2)", "{1,0;0,1}"},
        {"SUMX2MY2({2,3},{1,1})", "11"},
        {"SUMXMY2({2,3},{1})", "#N/A"},
        {"MULTINOMIAL(2,3,4)", "1260"},
        {"_xlfn.COT(0)", "#DIV/0!"},
        {"_xlfn.ACOTH(0.5)", "#NUM!"},
        {"COTH(1)", "#NAME?"},
        {"SERIESSUM(2,1,1,{1,1})", "6"},
        {"SERIESSUM(0,0,2,{1,2,3})", "#NUM!"},
    });
}

// Negative numbers appear as ten-digit two's complement, so DEC2BIN(-1) is ten ones and HEX2DEC of
// ten F's is -1. 512 lies past the nine-bit positive range and gives #NUM!. Cell values coerce
// differently from literals: BITAND reads C1's TRUE as 1, and GESTEP reads E1's text "3" as 3. Yet
// ERF(TRUE) and DELTA(C1,1) give #VALUE!. DEC2HEX takes its places from the one-cell range A2,
// which holds 2.
TEST(FunctionCases, Engineering)
{
    check({
        {"DEC2BIN(-1)", "1111111111"},
        {"DEC2BIN(5,4)", "0101"},
        {"DEC2BIN(5,2)", "#NUM!"},
        {"DEC2BIN(512)", "#NUM!"},
        {"DEC2HEX(255,A2:A2)", "FF"},
        {"BIN2DEC(1111111111)", "-1"},
        {"HEX2DEC(\"FFFFFFFFFF\")", "-1"},
        {"HEX2BIN(\"1FF\")", "111111111"},
        {"HEX2BIN(\"200\")", "#NUM!"},
        {"OCT2DEC(\"8\")", "#NUM!"},
        {"_xlfn.BITAND(C1,5)", "1"},
        {"_xlfn.BITOR(12.5,1)", "#NUM!"},
        {"_xlfn.BITLSHIFT(1,-1)", "0"},
        {"_xlfn.BITRSHIFT(8,2)", "2"},
        {"ERF(0)", "0"},
        {"ERF(TRUE)", "#VALUE!"},
        {"ERFC(0)", "1"},
        {"GESTEP(E1,3)", "1"},
        {"DELTA(C1,1)", "#VALUE!"},
    });
}

// The suffix may be i or j; an empty suffix means i, and any other suffix, or mixing i and j in
// one IMSUM, gives #VALUE!. Checks: (1+2i)(3-i) = 3-i+6i-2i² = 5+5i, and (5+12i)(10+24i) =
// -238+240i, so IMDIV returns 5+12i. IMSQRT and IMPOWER keep their floating-point residue in the
// expected text, because results are compared as full-precision strings.
TEST(FunctionCases, ComplexNumbers)
{
    check({
        {"COMPLEX(3,4)", "3+4i"},
        {"COMPLEX(3,-1,\"j\")", "3-j"},
        {"COMPLEX(0,1)", "i"},
        {"COMPLEX(1,2,\"\")", "1+2i"},
        {"COMPLEX(1,2,\"k\")", "#VALUE!"},
        {"IMREAL(\"-2.5e1+4j\")", "-25"},
        {"IMAGINARY(\"-i\")", "-1"},
        {"IMAGINARY(\"3\")", "0"},
        {"IMREAL(\"3+4\")", "#NUM!"},
        {"IMABS(\"3+4i\")", "5"},
        {"IMARGUMENT(0)", "#DIV/0!"},
        {"IMSUM(\"1+i\",\"2-3i\",4)", "7-2i"},
        {"IMSUM(\"1+i\",\"2+j\")", "#VALUE!"},
        {"IMPRODUCT(\"1+2i\",\"3-i\")", "5+5i"},
        {"IMSUB(\"5+3i\",\"5+3i\")", "0"},
        {"IMDIV(\"-238+240i\",\"10+24i\")", "5+12i"},
        {"IMDIV(1,0)", "#NUM!"},
        {"IMSQRT(-4)", "1.22464679914735E-16+2i"},
        {"IMPOWER(\"2+3i\",3)", "-46+9.00000000000001i"},
        {"IMLN(0)", "#NUM!"},
        {"IMCONJUGATE(\"3+4j\")", "3-4j"},
        {"IMEXP(\"1+i\")", "1.46869393991589+2.28735528717884i"},
    });
}

TEST(FunctionCases, Convert)
{
    check({
        {"CONVERT(1,\"lbm\",\"kg\")", "0.45359237"},
        {"CONVERT(68,\"F\",\"C\")", "20"},
        {"CONVERT(0,\"C\",\"Rank\")", "491.67"},
        {"CONVERT(2.5,\"ft\",\"sec\")", "#N/A"},
        {"CONVERT(1,\"mi\",\"km\")", "1.609344"},  // a unit's own name wins over a prefix
        {"CONVERT(1,\"km2\",\"m2\")", "1000000"},  // an area's prefix is squared
        {"CONVERT(1,\"kibyte\",\"bit\")", "8192"}, // binary prefixes on information only
        {"CONVERT(1,\"kim\",\"m\")", "#N/A"},
        {"CONVERT(0.004,\"Mmph\",\"m/s\")", "1788.16"}, // as the application allows
        {"CONVERT(5,\"Torr\",\"Pa\")", "666.611842105263"},
        {"CONVERT(1,\"ft\",\"FT\")", "#N/A"},
        {"ROUND(BESSELJ(1.9,2),6)", "0.329926"},
        {"ROUND(BESSELY(2.5,1),7)", "0.1459181"},
        {"ROUND(BESSELI(1.5,1),7)", "0.9816664"},
        {"ROUND(BESSELK(1.5,1),7)", "0.2773878"},
        {"BESSELY(0,1)", "#NUM!"},
        {"BESSELJ(1,-1)", "#NUM!"},
    });
}

// On A1:A5 = 1..5, the mean is 3 and the squared deviations are 4+1+0+1+4 = 10 (DEVSQ). The sample
// variance is 10/4, whose root is 1.5811…; the population variance is 10/5, whose root is 1.4142…;
// AVEDEV is 6/5 = 1.2. Over A1:C2, VAR counts only 1 and 2, giving 0.5. VARA counts the texts as
// 0, TRUE as 1 and FALSE as 0: six values with mean 2/3 and squared deviations summing to 10/3,
// divided by 5 gives 0.666…. PERCENTILE 0.3 sits at rank 0.3*4 = 1.2, giving 2.2. TRIMMEAN drops
// 0.4*5 = 2 points, one from each end, leaving the mean of 2, 3, 4.
TEST(FunctionCases, Statistics)
{
    check({
        {"STDEV(A1:A5)", "1.58113883008419"},
        {"_xlfn.STDEV.P(A1:A5)", "1.4142135623731"},
        {"VAR(1)", "#DIV/0!"},
        {"VARA(A1:C2)", "0.666666666666667"},
        {"VAR(A1:C2)", "0.5"},
        {"DEVSQ(A1:A5)", "10"},
        {"AVEDEV(A1:A5)", "1.2"},
        {"GEOMEAN(1,4)", "2"},
        {"GEOMEAN(0,4)", "#NUM!"},
        {"HARMEAN(1,2,4)", "1.71428571428571"},
        {"MODE({1,2,2,3,3})", "2"},
        {"MODE({1,2,3})", "#N/A"},
        {"_xlfn.MODE.MULT({1,2,2,3,3})", "{2;3}"},
        {"RANK(4,A1:A5)", "2"},
        {"RANK(4,A1:A5,1)", "4"},
        {"_xlfn.RANK.AVG(2,{1,2,2})", "#VALUE!"},
        {"RANK(9,A1:A5)", "#N/A"},
        {"PERCENTILE(A1:A5,0.3)", "2.2"},
        {"_xlfn.PERCENTILE.EXC(A1:A5,0.1)", "#NUM!"},
        {"_xlfn.PERCENTILE.EXC(A1:A5,0.5)", "3"},
        {"QUARTILE(A1:A5,1)", "2"},
        {"_xlfn.QUARTILE.EXC(A1:A5,1)", "1.5"},
        {"QUARTILE(A1:A5,5)", "#NUM!"},
        {"TRIMMEAN({1,2,3,4,100},0.4)", "3"},
        {"ROUND(CORREL({1,2,3},{2,4,7}),10)", "0.9933992678"},
        {"SLOPE({2,4,6},{1,2,3})", "2"},
        {"INTERCEPT({2,4,6},{1,2,3})", "0"},
        {"FORECAST(4,{2,4,6},{1,2,3})", "8"},
        {"SLOPE({1,2},{1,2,3})", "#N/A"},
        {"SLOPE({1,2},{3,3})", "#DIV/0!"},
        {"_xlfn.NORM.S.DIST(0,TRUE)", "0.5"},
        {"NORMSINV(0.5)", "0"},
        {"_xlfn.NORM.DIST(1,0,0,TRUE)", "#NUM!"},
        {"STANDARDIZE(5,3,2)", "1"},
        {"FISHER(1)", "#NUM!"},
        {"_xlfn.GAMMA(0)", "#NUM!"},
        {"GAMMALN(1)", "0"},
        {"EXPONDIST(-1,1,TRUE)", "#NUM!"},
        {"PERCENTRANK(A1:A5,2)", "0.25"},
        {"PERCENTRANK(A1:A5,2.5)", "0.375"},
        {"PERCENTRANK(A1:A5,9)", "#N/A"},
        {"_xlfn.PERCENTRANK.EXC(A1:A5,2)", "0.333"},
        {"BINOMDIST(2,4,0.5,FALSE)", "0.375"},
        {"BINOMDIST(2,4,0.5,TRUE)", "0.6875"},
        {"BINOMDIST(5,4,0.5,TRUE)", "#NUM!"},
        {"ROUND(POISSON(2,1,FALSE),10)", "0.1839397206"},
        {"WEIBULL(0,1,1,TRUE)", "0"},
        {"ROUND(_xlfn.T.DIST(1,10,TRUE),10)", "0.8295534338"},
        {"ROUND(_xlfn.T.INV.2T(0.05,10),8)", "2.22813885"},
        {"ROUND(_xlfn.CHISQ.DIST.RT(3.84145882069412,1),10)", "0.05"},
        {"ROUND(_xlfn.F.DIST(1,2,3,TRUE),10)", "0.5352419985"},
        {"ROUND(_xlfn.BETA.DIST(0.5,2,3,TRUE),10)", "0.6875"},
        {"ROUND(_xlfn.GAMMA.INV(_xlfn.GAMMA.DIST(2,3,1,TRUE),3,1),10)", "2"},
        {"_xlfn.GAMMA.DIST(0,0.5,1,FALSE)", "#NUM!"},
        {"_xlfn.T.DIST(1,0,TRUE)", "#DIV/0!"},
    });
}

TEST(FunctionCases, TestsAndDiscreteDistributions)
{
    check({
        {"ROUND(_xlfn.T.TEST({3,4,5,8,9,1,2,4,5},{6,19,3,2,14,4,5,17,1},2,1),6)", "0.196016"},
        {"_xlfn.T.TEST({1,2},{1,2,3},2,1)", "#N/A"},
        {"_xlfn.T.TEST({1,2},{1,2},3,1)", "#NUM!"},
        {"ROUND(_xlfn.F.TEST({6,7,9,15,21},{20,28,31,38,40}),6)", "0.648318"},
        {"ROUND(_xlfn.CHISQ.TEST({58,35;11,25;10,23},{45.35,47.65;17.56,18.44;16.09,16.91}),9)",
         "0.000308192"},
        {"_xlfn.CHISQ.TEST({1,2},{1,2,3})", "#N/A"},
        {"ROUND(_xlfn.Z.TEST({3,6,7,8,6,5,4,2,1,9},4),6)", "0.090574"},
        {"_xlfn.BINOM.INV(10,0.7,0.8)", "8"},
        {"_xlfn.BINOM.INV(10,1,0.8)", "#NUM!"},
        {"ROUND(_xlfn.BINOM.DIST.RANGE(60,0.75,45,50),9)", "0.523629793"},
        {"_xlfn.BINOM.DIST.RANGE(60,0.75,50,45)", "#NUM!"},
        {"_xlfn.NEGBINOM.DIST(7,8,0.7,TRUE)", "0.949987459946224"},
        {"_xlfn.NEGBINOM.DIST(2,10,1,TRUE)", "#NUM!"},
        {"ROUND(_xlfn.HYPGEOM.DIST(1,4,8,20,TRUE),4)", "0.4654"},
        {"ROUND(HYPGEOMDIST(1,4,8,20),4)", "0.3633"},
        {"PROB({0,1,2,3},{0.2,0.3,0.1,0.4},2)", "0.1"},
        {"PROB({0,1,2,3},{0.2,0.3,0.1,0.4},1,3)", "0.8"},
        {"PROB({0,1},{0.2,0.3},1)", "#NUM!"},
    });
}

// A negative instance counts from the end, so the last "-" of "a-b-c" gives "a-b"; instance 0 is
// #VALUE!, and match mode 1 ignores case. TEXTSPLIT pads short rows with #N/A. In NUMBERVALUE each
// trailing % divides by 100, so "12%%" is 12/10000. Group separators before the decimal one are
// dropped, while one after it gives #VALUE!. A lone "~" matches literally at 1, and "~*" finds the
// star at 2. "?pple" matches B1 and B4. Padded text " 10 " converts to a number, but a padded date
// text does not.
TEST(FunctionCases, Text)
{
    check({
        {"_xlfn.TEXTBEFORE(\"a-b-c\",\"-\")", "a"},
        {"_xlfn.TEXTBEFORE(\"a-b-c\",\"-\",-1)", "a-b"},
        {"_xlfn.TEXTAFTER(\"a-b-c\",\"-\",2)", "c"},
        {"_xlfn.TEXTAFTER(\"a-b-c\",\"X\")", "#N/A"},
        {"_xlfn.TEXTAFTER(\"a-b-c\",\"X\",1,0,0,\"none\")", "none"},
        {"_xlfn.TEXTAFTER(\"aXb\",\"x\",1,1)", "b"},
        {"_xlfn.TEXTAFTER(\"aXb\",\"x\",1,0)", "#N/A"},
        {"_xlfn.TEXTBEFORE(\"abc\",\"c\",0)", "#VALUE!"},
        {"_xlfn.TEXTBEFORE(\"a b\",\"z\",1,0,1)", "a b"},
        {"_xlfn.TEXTSPLIT(\"a,b;c\",\",\",\";\")", "{a,b;c,#N/A}"},
        {"_xlfn.TEXTSPLIT(\"a,,b\",\",\",,TRUE)", "{a,b}"},
        {"_xlfn.VALUETOTEXT(\"x\",1)", "\"x\""},
        {"_xlfn.VALUETOTEXT(D1)", "#N/A"},
        {"_xlfn.ARRAYTOTEXT({1,\"a\";TRUE,2},1)", "{1,\"a\";TRUE,2}"},
        {"_xlfn.ARRAYTOTEXT({1,\"a\"})", "1, a"},
        {"_xlfn.NUMBERVALUE(\"1.234,5\",\",\",\".\")", "1234.5"},
        {"_xlfn.NUMBERVALUE(\"12%%\")", "0.0012"},
        {"_xlfn.NUMBERVALUE(\"1,2.3\",\".\",\",\")", "12.3"},
        {"_xlfn.NUMBERVALUE(\"1.2,3\",\".\",\",\")", "#VALUE!"},
        {"LENB(\"abc\")", "3"},
        {"SEARCH(\"~\",\"Hello\")", "1"},
        {"SEARCH(\"l?o\",\"Hello\")", "3"},
        {"SEARCH(\"~*\",\"a*b\")", "2"},
        {"COUNTIF(B1:B5,\"?pple\")", "2"},
        {"TEXT(1/3,\"General\")", "0.333333333"},
        {"TEXT(123456789012,\"General\")", "1.23457E+11"},
        {"TEXT(-0.0000000025,\"General\")", "-2.5E-09"},
        {"TEXT(45292,\"mm###\")", "#VALUE!"},
        {"TEXT(-1,\"d/m/yyyy\")", "#VALUE!"},
        {"\" 2024-01-10 \"+0", "#VALUE!"},
        {"\" 10 \"+0", "10"},
        {"HYPERLINK(\"http://x.test\",\"site\")", "site"},
        {"HYPERLINK(\"http://x.test\")", "http://x.test"},
    });
}

// Working days use F1:F3. Swapping the ends negates the count, 11 to -11, and F2 passed as a
// holiday list removes one day from F1..F3. The weekend string "0000011" matches the default count
// of 11; an all-ones string gives #VALUE! and code 8 gives #NUM!. From Jan 1 to Jul 1 of 2024 is
// 182 days: basis 1 gives 182/366, basis 2 gives 182/360, basis 3 gives 182/365. For 2023..2025,
// 731 days over the average year of 365.33 gives 2.0009…. DAYS360 on Jan 15 → Mar 31 keeps the 31,
// giving 60+16 = 76; the European form turns Mar 31 into 30, giving 31.
TEST(FunctionCases, DateAndTime)
{
    check({
        {"WEEKNUM(DATE(2024,1,6))", "1"},
        {"WEEKNUM(DATE(2024,1,7))", "2"},
        {"WEEKNUM(DATE(2024,1,7),2)", "1"},
        {"WEEKNUM(DATE(2024,1,7),21)", "1"},
        {"WEEKNUM(DATE(2024,1,7),4)", "#NUM!"},
        {"_xlfn.ISOWEEKNUM(DATE(2021,1,3))", "53"},
        {"_xlfn.ISOWEEKNUM(DATE(2024,12,30))", "1"},
        {"NETWORKDAYS(F1,F2)", "11"},
        {"NETWORKDAYS(F2,F1)", "-11"},
        {"NETWORKDAYS(F1,F3,F2)", "23"},
        {"_xlfn.NETWORKDAYS.INTL(F1,F2,11)", "13"},
        {"_xlfn.NETWORKDAYS.INTL(F1,F2,\"0000011\")", "11"},
        {"_xlfn.NETWORKDAYS.INTL(F1,F2,\"1111111\")", "#VALUE!"},
        {"_xlfn.NETWORKDAYS.INTL(F1,F2,8)", "#NUM!"},
        {"WORKDAY(F1,5)", "45299"},
        {"WORKDAY(F1,-1)", "45289"},
        {"WORKDAY(F1,10,F2)", "45307"},
        {"_xlfn.WORKDAY.INTL(F1,1,7)", "45293"},
        {"DAYS360(DATE(2024,1,31),DATE(2024,3,31))", "60"},
        {"DAYS360(DATE(2024,1,30),DATE(2024,3,31))", "60"},
        {"DAYS360(DATE(2024,1,15),DATE(2024,3,31))", "76"},
        {"DAYS360(DATE(2024,2,29),DATE(2024,3,31),TRUE)", "31"},
        {"YEARFRAC(DATE(2024,1,1),DATE(2024,7,1))", "0.5"},
        {"YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),1)", "0.497267759562842"},
        {"YEARFRAC(DATE(2023,1,1),DATE(2025,1,1),1)", "2.00091240875912"},
        {"YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),2)", "0.505555555555556"},
        {"YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),3)", "0.498630136986301"},
        {"YEARFRAC(DATE(2024,7,1),DATE(2024,1,1),4)", "0.5"},
        {"YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),5)", "#NUM!"},
    });
}

// Worked rows: SYD takes 900*5/15 = 300 in year one, and DDB takes 1000*2/5 = 400. DB's rate
// 1-(100/1000)^(1/5), rounded to three places, is 0.369, so year one is 369. FVSCHEDULE gives
// 100*1.1*1.1 = 121. RRI gives (121/100)^(1/2)-1 = 0.1. DOLLARDE(1.02,16) reads .02 as 2/16,
// giving 1.125. A start period above the end, or a negative present value in CUMPRINC, gives
// #NUM!, and TRUE as a period gives #VALUE!. MIRR over only outflows gives -1; over only inflows
// it gives #DIV/0!.
TEST(FunctionCases, Financial)
{
    check({
        {"ROUND(CUMIPMT(0.01,36,8000,1,10,0),6)", "-714.160439"},
        {"CUMIPMT(0.01,36,8000,5.1,5,0)", "#NUM!"},
        {"CUMIPMT(0.01,36,8000,TRUE,5,0)", "#VALUE!"},
        {"CUMPRINC(0.01,36,-8000,1,10,0)", "#NUM!"},
        {"ROUND(IPMT(0.1,3.9,3,8000,10,1),6)", "-26.866365"},
        {"IPMT(0.1,4,3,8000)", "#NUM!"},
        {"PMT(-3,5,100)", "#NUM!"},
        {"FV(-3,5,100,300,1)", "11800"},
        {"ROUND(IRR({-70,12,15}),6)", "-0.443507"},
        {"IRR({-20,5},-1)", "#VALUE!"},
        {"IRR({1,2})", "#NUM!"},
        {"MIRR({-5,-3},0.1,0.2)", "-1"},
        {"MIRR({5,3},0.1,0.2)", "#DIV/0!"},
        {"ROUND(EFFECT(0.1,4),10)", "0.1038128906"},
        {"EFFECT(0.1,0.5)", "#NUM!"},
        {"ROUND(NOMINAL(EFFECT(0.1,4),4),10)", "0.1"},
        {"_xlfn.RRI(2,100,121)", "0.1"},
        {"ROUND(_xlfn.PDURATION(0.1,100,121),10)", "2"},
        {"SLN(1000,100,0)", "#DIV/0!"},
        {"SYD(1000,100,5,1)", "300"},
        {"DB(1000,100,5,1)", "369"},
        {"DB(1000,100,5,7,6)", "#NUM!"},
        {"DDB(1000,100,5,1)", "400"},
        {"DDB(1000,100,5,5)", "29.6"},
        {"ROUND(DDB(100,10.233,4.2312,3.2,1.5),2)", "13.53"},
        {"XNPV(-0.1,{1,2},{45292,45300})", "#NUM!"},
        {"XIRR({-1,\"x\"},{45292,45300})", "#VALUE!"},
        {"ISPMT(0.1,1,0,100)", "#DIV/0!"},
        {"FVSCHEDULE(100,{0.1,0.1})", "121"},
        {"DOLLARDE(1.02,16)", "1.125"},
        {"DOLLARFR(1.125,16)", "1.02"},
        {"DOLLARDE(1.02,0)", "#DIV/0!"},
    });
}

// The schedule rows agree with each other. Settlement 40568 minus the previous coupon 40497 is 71.
// The next coupon 40678 minus settlement is 110. The two add up to the 181-day period, which is
// also 40678-40497. A frequency of 3, or a settlement equal to maturity, gives #NUM!. The yield
// row feeds PRICE's result back and expects 0.05. TBILLPRICE over 182 days gives
// 100*(1-0.5*182/360) = 74.72…. ACCRINTM on basis 3 gives 1000*0.1*75/365.
TEST(FunctionCases, Securities)
{
    check({
        // the coupon schedule (settlement 2011-01-25, maturity 2011-11-15, half-yearly)
        {"COUPDAYBS(40568,40862,2,1)", "71"},
        {"COUPDAYS(40568,40862,2,1)", "181"},
        {"COUPDAYSNC(40568,40862,2,1)", "110"},
        {"COUPNCD(40568,40862,2,1)", "40678"},
        {"COUPPCD(40568,40862,2,1)", "40497"},
        {"COUPNUM(40568,40862,2,1)", "2"},
        {"COUPNUM(40862,40862,2,1)", "#NUM!"},
        {"COUPNUM(40568,40862,3,1)", "#NUM!"},
        // a maturity on a month's last day pays on last days
        {"COUPPCD(DATE(2008,5,1),DATE(2008,8,31),2,0)", "39507"},
        // ACCRINT: whole periods count 1; with calc_method FALSE, from the period before
        // first_interest, negative when the settlement comes earlier
        {"ACCRINT(39508,39691,39569,0.1,1000,2,0)", "16.6666666666667"},
        {"ACCRINT(DATE(2007,3,1),DATE(2008,8,31),DATE(2008,5,1),0.1,1000,2,0)", "116.944444444444"},
        {"ACCRINT(DATE(2007,3,1),DATE(2008,8,31),DATE(2008,5,1),0.1,1000,2,0,FALSE)",
         "66.9444444444445"},
        {"ACCRINT(44166,44531,44256,0.075,100,2,1,FALSE)", "-1.88524590163934"},
        {"ACCRINT(DATE(2020,1,1),DATE(2020,7,1),DATE(2020,3,1),0.1,1000,2,3)", "16.4383561643836"},
        {"ACCRINT(DATE(2008,3,1),DATE(2008,9,1),DATE(2008,5,1),0,1000,2,0)", "#NUM!"},
        {"ACCRINTM(39539,39614,0.1,1000,3)", "20.5479452054795"},
        // prices and yields
        {"PRICE(43891,47543,0.04,0.05,155,1,2)", "126.043494015557"},
        {"ROUND(YIELD(43891,47543,0.04,126.043494015557,155,1,2),12)", "0.05"},
        {"DISC(39472,39614,97.975,100,0)", "0.0520714285714288"},
        {"TBILLPRICE(20000,20182,0.5)", "74.7222222222222"},
        {"TBILLEQ(20000,20182,0.5)", "0.678438661710037"},
        {"TBILLEQ(14640,15006,0.5)", "0.85229613124917"},
        {"TBILLEQ(15640,16006,0.5)", "#NUM!"},
    });
}

// In A1:A5 and B1:B5, match mode -1 takes the next smaller value, so 3.5 finds 3 (cherry), while
// mode 1 takes the next larger, 4, which is B4 apple. Wildcard mode finds "ban*" in Banana
// regardless of case. Searching from the end finds the later apple, in row 4. A return range or
// value of another size gives #VALUE!. Sorting B1:B5 puts the empty B5, shown as 0, last.
// FREQUENCY over 1..5 and 10.5 with bins 2 and 4 counts {1,2}, {3,4} and {5,10.5}. CELL types
// empty B5 as "b" and text B4 as "l". The OFFSET row expects A1+A2.
TEST(FunctionCases, LookupAndDynamicArrays)
{
    check({
        {"_xlfn.XLOOKUP(3,A1:A5,B1:B5)", "cherry"},
        {"_xlfn.XLOOKUP(3.5,A1:A5,B1:B5,,-1)", "cherry"},
        {"_xlfn.XLOOKUP(3.5,A1:A5,B1:B5,,1)", "apple"},
        {"_xlfn.XLOOKUP(\"ban*\",B1:B5,A1:A5,,2)", "2"},
        {"_xlfn.XLOOKUP(\"apple\",B1:B5,A1:A5,,0,-1)", "4"},
        {"_xlfn.XLOOKUP(4,A1:A5,A1:A5,,0,2)", "4"},
        {"_xlfn.XLOOKUP(9,A1:A5,B1:B5,\"none\")", "none"},
        {"_xlfn.XLOOKUP(3,A1:A5,B1:B4)", "#VALUE!"},
        {"_xlfn.XLOOKUP(3,A1:A5,7)", "#VALUE!"},
        {"_xlfn.XLOOKUP(3,A1:A5,B1:B5,,4)", "#VALUE!"},
        {"ROW(INDIRECT(\"h\"))", "#REF!"},
        {"ROW(INDIRECT(\"5:5\"))", "5"},
        {"SUM(OFFSET(A1,0,0,2.5,0.5))", "3"},
        {"TRANSPOSE({1,2;3,4})", "{1,3;2,4}"},
        {"_xlfn.SEQUENCE(2,2,10,5)", "{10,15;20,25}"},
        {"_xlfn.SEQUENCE(0)", "#VALUE!"},
        {"_xlfn._xlws.SORT({3;1;2})", "{1;2;3}"},
        {"_xlfn._xlws.SORT({3;1;2},1,-1)", "{3;2;1}"},
        {"_xlfn._xlws.SORT(B1:B5)", "{apple;apple;Banana;cherry;0}"},
        {"_xlfn.SORTBY({\"a\";\"b\";\"c\"},{3;1;2})", "{b;c;a}"},
        {"_xlfn._xlws.FILTER(A1:A5,A1:A5>3)", "{4;5}"},
        {"_xlfn._xlws.FILTER(A1:A5,A1:A5>9)", "#VALUE!"},
        {"_xlfn._xlws.FILTER(A1:A5,A1:A5>9,\"none\")", "none"},
        {"_xlfn._xlws.FILTER(A1:A5,{1;0})", "#VALUE!"},
        {"_xlfn.UNIQUE(B1:B4)", "{apple;Banana;cherry}"},
        {"_xlfn.UNIQUE({1;2;2;3},,TRUE)", "{1;3}"},
        {"_xlfn.TAKE({1,2;3,4;5,6},-1)", "{5,6}"},
        {"_xlfn.TAKE({1,2;3,4},0)", "#VALUE!"},
        {"_xlfn.DROP({1,2;3,4;5,6},1,1)", "{4;6}"},
        {"_xlfn.CHOOSECOLS({1,2,3},-1,1)", "{3,1}"},
        {"_xlfn.CHOOSEROWS({1;2},3)", "#VALUE!"},
        {"_xlfn.VSTACK({1,2},{3})", "{1,2;3,#N/A}"},
        {"_xlfn.HSTACK({1;2},{3})", "{1,3;2,#N/A}"},
        {"_xlfn.TOCOL({1,2;3,4})", "{1;2;3;4}"},
        {"_xlfn.TOROW({1,2;3,4},0,TRUE)", "{1,3,2,4}"},
        {"_xlfn.WRAPROWS({1,2,3},2)", "{1,2;3,#N/A}"},
        {"_xlfn.EXPAND({1},2,2,0)", "{1,0;0,0}"},
        {"_xlfn.XMATCH(4,A1:A5)", "4"},
        {"_xlfn.XMATCH(\"b*\",B1:B5,2)", "2"},
        {"_xlfn.XMATCH(2,{1,2;3,4})", "#VALUE!"},
        {"_xlfn.XMATCH(\"a\",B1:B5,3)", "UNSUPPORTED"},
        {"FREQUENCY(A1:A6,{2;4})", "{2;2;2}"},
        {"CELL(\"address\",B3)", "$B$3"},
        {"CELL(\"type\",B5)", "b"},
        {"CELL(\"type\",B4)", "l"},
        {"CELL(\"contents\",A6)", "10.5"},
        {"CELL(\"width\",A1)", "UNSUPPORTED"},
        {"CELL(\"hello\",A1)", "#VALUE!"},
    });
}

// Worked rows: criteria B1:B2 select the row whose B is Banana, so DSUM and DMAX give A2's 2.
// Criteria A1:A2 select the row whose A is 2, so DGET returns Banana and DCOUNTA counts 1. A
// header-only criteria range, A1:A1, gives #VALUE!.
TEST(FunctionCases, Database)
{
    // The table is A1:B5 read with its first row as the header: column A is named "1" and
    // column B "apple"; a text criterion matches the texts that begin with it.
    check({
        {"DSUM(A1:B5,1,B1:B2)", "2"},
        {"DCOUNTA(A1:B5,,A1:A2)", "1"},
        {"DGET(A1:B5,\"apple\",A1:A1)", "#VALUE!"},
        {"DGET(A1:B5,\"apple\",A1:A2)", "Banana"},
        {"DMAX(A1:B5,1,B1:B2)", "2"},
    });
}

// An empty text is skipped and "TRUE" is read as a logical, but "0" gives #VALUE!, as does a range
// of texts only. D1's #N/A passes through OR. In the nested LET, the inner x=5 is added to the
// outer x=1, giving 6. In the array IF, a condition of width 2 against branches of width 4 yields
// 4 columns, and the columns past the condition are #N/A. A 3x1 array divided and joined with a
// 1x2 fallback yields a 3x2 result.
TEST(FunctionCases, Logic)
{
    check({
        {"OR(\"\",TRUE)", "TRUE"},
        {"AND(\"\",FALSE)", "FALSE"},
        {"OR(\"0\")", "#VALUE!"},
        {"AND(\"TRUE\")", "TRUE"},
        {"_xlfn.XOR(TRUE,TRUE)", "FALSE"},
        {"OR(B1:B2)", "#VALUE!"},
        {"OR(C1:C2,D1)", "#N/A"},
        // LET: each value sees the names bound before it; a bound name hides a cell-like name
        {"_xlfn.LET(_xlpm.x,2,_xlpm.y,_xlpm.x*3,_xlpm.x+_xlpm.y)", "8"},
        {"_xlfn.LET(_xlpm.r,A1:A3,SUM(_xlpm.r))", "6"},
        {"_xlfn.LET(_xlpm.x,1,_xlfn.LET(_xlpm.x,5,_xlpm.x)+_xlpm.x)", "6"},
        {"LET(x,1,x)", "#NAME?"},
        {"_xlfn.LET(1,2,3)", "#VALUE!"},
        // IF and IFERROR over arrays take the largest shape among their arguments
        {"IF({TRUE,FALSE},{1,2,3,4},{10,11,12,13})", "{1,11,#N/A,#N/A}"},
        {"IF({TRUE;FALSE;TRUE},{1,2},{7,8})", "{1,2;7,8;1,2}"},
        {"IFERROR({1;0;2}/{0;0;0},{7,8})", "{7,8;7,8;7,8}"},
        {"IFERROR({1;2}/{1;0},{5;6;7})", "{1;6;7}"},
    });
}

} // namespace
