#pragma once

// The window's image list and the application icon, drawn as SVG so they stay crisp at any
// scale. The order of the list is fixed: 0-2 are the row status images (listed, succeeded,
// failed), the others belong to commands (3 Open, 4 New, 5 Save, 6 Save As, 7 Check Update,
// 8 Help, 9 Home, 10 Support, 11 About, 14 Config; 12, 13 and 15 are spare).

#include <QIcon>

class TpzImages {
public:
    static constexpr int Count = 16;
    enum : int {
        Listed = 0,
        Success = 1,
        Failure = 2,
        Open = 3,
        New = 4,
        Save = 5,
        SaveAs = 6,
        Update = 7,
        Help = 8,
        Home = 9,
        Support = 10,
        About = 11,
        Config = 14,
    };
    // Image index of the list; an empty icon outside 0..Count-1.
    static QIcon Icon(int index);
    static QIcon AppIcon();
};
