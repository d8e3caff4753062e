#pragma once
// The two JSON documents that describe a run to the run tool: the program, made from a template of
// the bundle's "TemplateProc.plist" and filled with the run's folders or volumes, tool paths and
// exclude files, and the start parameters. The program is written to a new file of our private
// temporary folder (made with O_EXCL, mode 0600), whose path is the tool's first argument.
//
// Besides the filling, the key-path lookup and typed getters on JSON nodes that the tool side shares.
//
// Main thread only.
#include <QString>
#include <QStringList>

#include <cjson/cJSON.h>

#include <memory>

class IProcessCard;
class ISynchron;

// The node under the given node by a key path of colon-separated member names, each compared
// without regard to case (the first member of that name); the node itself for a null or empty path;
// null when a key is missing.
cJSON* get_param_item(cJSON* node, const char* path);
// Sets a string member: appends the new member and removes an older member of the same name (without
// regard to case), so the new value ends the object. Answers the object.
cJSON* setStringToObject(cJSON* object, const char* name, const char* value);
// Typed getters by key path; the default when nothing or a member of another type is found.
qint64 paramInt(cJSON* node, const char* path, qint64 defaultValue);
double paramFloat(cJSON* node, const char* path, double defaultValue);
bool paramBool(cJSON* node, const char* path, bool defaultValue);
const char* paramString(cJSON* node, const char* path, const char* defaultValue);

struct CJSONDeleter {
    void operator()(cJSON* node) const { cJSON_Delete(node); }
};
using CJSONPtr = std::unique_ptr<cJSON, CJSONDeleter>;

class QVProcProgram {
public:
    // Program names of the templates.
    static constexpr const char* kSynchronize = "synchronize";
    static constexpr const char* kCloneASR = "clone_ASR";
    static constexpr const char* kCloneRSYNC = "clone_RSYNC";
    static constexpr const char* kCloneRSYNCSys = "clone_RSYNC_sys";

    // The template's name for the run that the card describes; empty for a card of no known type.
    static QString templateNameForCard(const IProcessCard& card);
    // The template's JSON text, read afresh from the bundle's "TemplateProc.plist"; empty when the
    // file or the key is missing.
    static QString programTemplateForKey(const QString& name);
    // The template minified and parsed; none when it does not parse to an object.
    static CJSONPtr programFromTemplate(const QString& text);

    // What the run controller adds from its own side.
    struct Inputs {
        QString resourcesPath;       // the bundle's resources folder, with no trailing slash
        QStringList syncOptions;     // "synchronize": the rsync options of the run
        QString cloneSystemExcludes; // rsync clones: the file of the system excludes; none when empty
    };
    // The rsync options of a clone program: the template's, with the project's own choices of
    // deletion, modification dates and links in place of any the template names.
    static QString cloneOptions(const QString& templateOptions, const ISynchron& project);
    // Fills the program for the run (see the members each program gets). NO when the project or the
    // program is missing, or when a disk-image side has no mount point; what was added stays.
    static bool initParamsForProject(ISynchron* project, const QString& programName, cJSON* program,
                                     cJSON* startParams, const Inputs& inputs);

    // A new private file holding the text of the key in the bundle's "ParamProc.plist", named with
    // the suffix; empty when there is no such text or the file cannot be written.
    static QString tempFileWithParamsForKey(const QString& key, const QString& suffix);
    // The text of the key in the bundle's "ParamProc.plist"; empty when there is none.
    static QString paramsTextForKey(const QString& key);
    // The same for a text of the caller's.
    static QString tempFileWithText(const QString& text, const QString& suffix);
    // The file of what a clone of the project leaves out (".system.txt"): the text of the key for a
    // clone of the running system's root volume; for any other volume only what its file system
    // itself owns ("/lost+found" of an ext file system). Either way "/lost+found" only where the
    // source's file system made it. Empty when there is nothing to leave out, no such text or no file
    // could be written.
    static QString cloneSystemExcludesFile(const ISynchron& project, const QString& key);
    // Whether the source's file system (as the mount table names it, else as the volume table knew
    // it) is one of the ext family, which keeps its own "lost+found".
    static bool isLostFoundOfFileSystem(const ISynchron& project);

    // The program printed in cJSON's formatted form, written to a new private file (".txt" for
    // "synchronize"); its path, or empty with *error set.
    static QString writeProgramFile(cJSON* program, const QString& programName, QString* error = nullptr);
    // The tool's second argument: the printed start parameters; none when they print as "\n{\n}".
    static QStringList startArguments(cJSON* startParams);
};
