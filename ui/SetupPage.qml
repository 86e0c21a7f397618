import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import Vexillo

// The second tab: the paths of WebTV MAME, Python 3 and Pentrel, each with its help texts,
// links and Search button. Holds no state: the combos follow UIPaths both ways, every click
// goes to a UIPaths callback. A Control as root so the texts take the window's default font.
Control {
    id: page
    objectName: "setupPage"

    // The help links, in one place. Each is both what the link shows and what its click opens,
    // so a translation may replace an address like any other text.
    QtObject {
        id: links
        readonly property string webtv_mame: qsTr("https://github.com/search?q=webtv+mame&type=repositories")
        readonly property string compiling_mame: qsTr("https://docs.mamedev.org/initialsetup/compilingmame.html")
        readonly property string python_download: qsTr("https://www.python.org/downloads/")
        readonly property string pentrel: qsTr("https://github.com/search?q=pentrel&type=repositories")
    }

    // The window sizes the page; nothing here asks it for room.
    implicitWidth: 0
    implicitHeight: 0
    padding: 0

    ColumnLayout {
        id: page_column
        objectName: "page_column"
        x: 10
        y: 10
        width: page.width - 20
        height: page.height - 20
        spacing: 0

        SetupPageSection {
            objectName: "mame_section"
            top_padding: 10
            indent: 10
            title: qsTr("WebTV MAME Path")
            placeholder_text: qsTr("/path/to/webtv1")
            search_text: qsTr("Search")
            path: UIPaths.mame_path
            onPath_edited: path => UIPaths.mame_path = path
            onSearch_clicked: UIPaths.choose_mame_path_clicked()

            SetupPageHelpText {
                text: qsTr("This is the path to your compiled copy of WebTV MAME. You can download it from from:")
            }
            SetupPageLink {
                text: links.webtv_mame
            }
            SetupPageHelpText {
                text: qsTr("You can follow the instructions here if you're compiling from source:")
            }
            SetupPageLink {
                text: links.compiling_mame
            }
        }

        SetupPageSection {
            objectName: "python_section"
            top_padding: 0
            indent: 15
            title: qsTr("Python Path")
            placeholder_text: qsTr("/path/to/python")
            search_text: qsTr("Search")
            path: UIPaths.python_path
            onPath_edited: path => UIPaths.python_path = path
            onSearch_clicked: UIPaths.choose_python_path_clicked()

            SetupPageHelpText {
                text: qsTr("The path to your Python 3 executable is needed in order to run Pentrel to build approms to use with MAME. This isn't required. You can download Python at:")
            }
            SetupPageLink {
                text: links.python_download
            }
        }

        SetupPageSection {
            objectName: "pentrel_section"
            top_padding: 0
            indent: 15
            title: qsTr("Pentrel Path")
            placeholder_text: qsTr("/path/to/pentrel.py")
            search_text: qsTr("Search")
            path: UIPaths.pentrel_path
            onPath_edited: path => UIPaths.pentrel_path = path
            onSearch_clicked: UIPaths.choose_pentrel_path_clicked()

            SetupPageHelpText {
                text: qsTr("Pentrel is used to create a WebTV approm image file by selecting partXXX.rom or dt.json files. This isn't required. You can download it from:")
            }
            SetupPageLink {
                text: links.pentrel
            }
        }

        // Takes whatever height the sections leave.
        Item {
            objectName: "filler"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 0
            Layout.preferredHeight: 0
        }
    }
}
