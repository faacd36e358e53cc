/*
 * Pins VkKeyScan to the US keyboard layout, first against a table of expected codes and then by
 * walking printable ASCII to find gaps or clashes.
 */
#include "FolvaneTest.h"

#include "VclMessages.h"

using namespace vcl;

TEST_F(FolvaneTest, VkKeyScanGivesTheKeyAndShiftStateOfAUsKeyboard)
{
    const struct {
        char16_t ch;
        // The low byte is the key and 0x100 is added for Shift: 'a' gives 0x41, 'A' 0x141. -1
        // means no key.
        int expected;
    } cases[] = {
        {u'a', 0x41},  {u'z', 0x5A},  {u'A', 0x141}, {u'Q', 0x151}, {u'0', 0x30},  {u'9', 0x39},
        {u')', 0x130}, {u'!', 0x131}, {u'@', 0x132}, {u'^', 0x136}, {u'(', 0x139}, {u' ', 0x20},
        {u';', 0xBA},  {u':', 0x1BA}, {u'=', 0xBB},  {u'+', 0x1BB}, {u',', 0xBC},  {u'<', 0x1BC},
        {u'-', 0xBD},  {u'_', 0x1BD}, {u'.', 0xBE},  {u'>', 0x1BE}, {u'/', 0xBF},  {u'?', 0x1BF},
        {u'`', 0xC0},  {u'~', 0x1C0}, {u'[', 0xDB},  {u'{', 0x1DB}, {u'\\', 0xDC}, {u'|', 0x1DC},
        {u']', 0xDD},  {u'}', 0x1DD}, {u'\'', 0xDE}, {u'"', 0x1DE},
        // Nothing on that layout types these.
        {u'\u00E9', -1}, {u'\u3042', -1}, {u'\u20AC', -1}, {u'\u0001', -1}, {u'\0', -1}, {u'\u007F', -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VkKeyScan(QChar(c.ch)), c.expected) << int(c.ch);

    // Every printable character of the layout has a key, and no two share key and shift.
    QList<int> seen;
    // Stops at 0x7E, since 0x7F is the Delete control character, listed above as having no key.
    for (char16_t ch = 0x20; ch < 0x7F; ++ch) {
        const int code = VkKeyScan(QChar(ch));
        EXPECT_NE(code, -1) << int(ch);
        EXPECT_FALSE(seen.contains(code)) << int(ch);
        seen.append(code);
    }
}
