// The 424 command-table entries in id order; the id of an entry is its position, so the order is part of
// the interface. X-macro list: the includer defines CMD_ENTRY and ZAPI_GEN (a script entry point by its
// family and name) before including it. No include guard on purpose.
//
// CMD_ENTRY(id, flags, script entry point, shortcut, prototype, argument names, description, short text,
//           action name, system variable)
// clang-format off
CMD_ENTRY(0, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(FileNewProject),
          "Ctrl+N", "__api__ int File.NewProject (void);",
          "", "Creates a new project", "New project",
          "actionFileNewProject", CMD_NO_SYS_VAR)
CMD_ENTRY(1, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(FileNewProjectWizard),
          "Ctrl+Alt+N", "__api__ int File.NewProjectWizard (void);",
          "", "Creates a new project with the project wizard", "New project wizard",
          "actionFileNewProjectWizard", CMD_NO_SYS_VAR)
CMD_ENTRY(2, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(FileOpen),
          "Ctrl+O", "__api__ int File.Open (const char* sFilePath);",
          "File", "Opens a document", "Open document",
          "actionFileOpen", CMD_NO_SYS_VAR)
CMD_ENTRY(3, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(FileOpenProjectInEditor),
          "Ctrl+Shift+E", "__api__ int File.OpenProjectInEditor ();",
          "", "Opens the project file in the source viewer", "Edit project file",
          "actionFileOpenProjectInEditor", CMD_NO_SYS_VAR)
CMD_ENTRY(4, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(FileOpenRecent),
          "", "__api__ int File.OpenRecent (int Index);",
          "Index", "Opens a recently used program file", "Open recent program file",
          "actionFileOpenRecentProgram", CMD_NO_SYS_VAR)
CMD_ENTRY(5, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(FileLoad),
          "Ctrl+Shift+L", "__api__ int File.Load (const char* sFilePath, __int64 Addr);",
          "File, Address", "Loads a data file into target memory", "Load data file",
          "actionFileLoad", CMD_NO_SYS_VAR)
CMD_ENTRY(6, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(FileClose),
          "Ctrl+F4", "__api__ int File.Close (const char* sFilePath);",
          "File", "Closes a document", "Close document",
          "actionFileClose", CMD_NO_SYS_VAR)
CMD_ENTRY(7, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(FileCloseAll),
          "Ctrl+Alt+F4", "__api__ int File.CloseAll (void);",
          "", "Closes all documents", "Close all documents",
          "actionFileCloseAll", CMD_NO_SYS_VAR)
CMD_ENTRY(8, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(FileCloseAllButThis),
          "Ctrl+Shift+F4", "__api__ int File.CloseAllButThis (void);",
          "", "Closes all documents except the active one", "Close all but this",
          "actionFileCloseAllButThis", CMD_NO_SYS_VAR)
CMD_ENTRY(9, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(FileCloseAllUnedited),
          "", "__api__ int File.CloseAllUnedited (void);",
          "", "Closes all documents that have not been edited", "Close all unedited documents",
          "actionFileCloseAllUnedited", CMD_NO_SYS_VAR)
CMD_ENTRY(10, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, nullptr,
          "Ctrl+F2", "__api__ int File.SelectInExplorer (const char* sLocation);",
          "Location", "Shows a file or folder in the file browser", "Select in file browser",
          "actionFileSelectInExplorer", CMD_NO_SYS_VAR)
CMD_ENTRY(11, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, nullptr,
          "", "__api__ int File.Locate (const char* sFilePath);",
          "File", "Locates a missing source file on disk", "Locate file",
          "actionFileLocateOnDisk", CMD_NO_SYS_VAR)
CMD_ENTRY(12, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(FileReload),
          "", "__api__ int File.Reload (const char* sFilePath);",
          "File", "Reloads a document from disk", "Reload from disk",
          "actionFileReload", CMD_NO_SYS_VAR)
CMD_ENTRY(13, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(FileSave),
          "Ctrl+S", "__api__ int File.Save (const char* sFilePath);",
          "File", "Saves a document", "Save document",
          "actionFileSave", CMD_NO_SYS_VAR)
CMD_ENTRY(14, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(FileSaveAs),
          "", "__api__ int File.SaveAs (const char* sFilePath, const char* sFilePathNew);",
          "File, New File", "Saves a document under a new name", "Save document as",
          "actionFileSaveAs", CMD_NO_SYS_VAR)
CMD_ENTRY(15, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(FileSaveCopyAs),
          "", "__api__ int File.SaveCopyAs (const char* sFilePath, const char* sFilePathOut);",
          "File, Copy File", "Saves a copy of a document", "Save copy as",
          "actionFileSaveCopyAs", CMD_NO_SYS_VAR)
CMD_ENTRY(16, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(FileSaveProjectAs),
          "Ctrl+Shift+S", "__api__ int File.SaveProjectAs (const char* sFilePath);",
          "File", "Saves the project under a new name", "Save project as",
          "actionFileSaveProjAs", CMD_NO_SYS_VAR)
CMD_ENTRY(17, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(FileSaveAll),
          "", "__api__ int File.SaveAll (void);",
          "", "Saves all modified documents", "Save all documents",
          "actionFileSaveAll", CMD_NO_SYS_VAR)
CMD_ENTRY(18, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(FileExit),
          "Alt+F4", "__api__ int File.Exit (void);",
          "", "Exits the application", "Exit",
          "actionFileExit", CMD_NO_SYS_VAR)
CMD_ENTRY(19, CMDF_RAW_ARGS | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, nullptr,
          "Ctrl+C", "__api__ int Edit.Copy (const char* sText);",
          "Text", "Copies the selection or the given text to the clipboard", "Copy",
          "actionEditCopy", CMD_NO_SYS_VAR)
CMD_ENTRY(20, CMDF_RAW_ARGS | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, nullptr,
          "Ctrl+A", "__api__ int Edit.SelectAll();",
          "", "Selects all contents of the active view", "Select all",
          "actionEditSelectAll", CMD_NO_SYS_VAR)
CMD_ENTRY(21, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(EditPreference),
          "", "__api__ int Edit.Preference (int SysVarID, __int64 Value);",
          "ID, Value", "Edits a user preference", "Edit preference",
          "actionEditPreference", CMD_NO_SYS_VAR)
CMD_ENTRY(22, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC | CMDF_UNTYPED_ARGS, ZAPI_GEN(EditSysVar),
          "", "__api__ int Edit.SysVar (int VarID, __int64 Value);",
          "ID, Value", "Edits a system variable", "Edit system variable",
          "actionEditSysVar", CMD_NO_SYS_VAR)
CMD_ENTRY(23, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(EditColor),
          "", "__api__ int Edit.Color (int ColorID, const char* sColor);",
          "Color ID, Color", "Edits a theme color", "Edit color",
          "actionEditColor", CMD_NO_SYS_VAR)
CMD_ENTRY(24, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(EditFont),
          "", "__api__ int Edit.Font (int FontID, const char* sFont);",
          "Font ID, Font", "Edits a theme font", "Edit font",
          "actionEditFont", CMD_NO_SYS_VAR)
CMD_ENTRY(25, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(EditDisplayFormat),
          "", "__api__ int Edit.DisplayFormat (const char* sSymbol, int Format);",
          "Symbol, Format", "Sets the display format of a symbol", "Set display format",
          "actionEditDisplayFormat", CMD_NO_SYS_VAR)
CMD_ENTRY(26, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(EditRefreshRate),
          "", "__api__ int Edit.RefreshRate (const char* sSymbol, int FreqHz);",
          "Symbol, Frequency", "Sets the refresh rate of a symbol", "Set refresh rate",
          "actionEditRefreshRate", CMD_NO_SYS_VAR)
CMD_ENTRY(27, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(EditMemZone),
          "", "__api__ int Edit.MemZone (const char* sSymbol, const char* sZone);",
          "Symbol, Zone", "Sets the memory zone of a symbol", "Set memory zone",
          "actionEditMemZone", CMD_NO_SYS_VAR)
CMD_ENTRY(28, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(FindText),
          "Ctrl+F", "__api__ int Find.Text(const char* sFindWhat);",
          "Text", "Finds text in the active document", "Find text",
          "actionFindText", CMD_NO_SYS_VAR)
CMD_ENTRY(29, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(FindTextInFiles),
          "Ctrl+Shift+F", "__api__ int Find.TextInFiles (const char* sFindWhat);",
          "Text", "Finds text in all source files", "Find in files",
          "actionFindTextInFiles", CMD_NO_SYS_VAR)
CMD_ENTRY(30, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(FindTextInTrace),
          "Ctrl+Shift+T", "__api__ int Find.TextInTrace (const char* sFindWhat);",
          "Text", "Finds text in the instruction trace", "Find in trace",
          "actionFindTextInTrace", CMD_NO_SYS_VAR)
CMD_ENTRY(31, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(FindSrcFile),
          "Ctrl+K", "__api__ int Find.SourceFile(const char* sFilePath);",
          "File", "Finds a source file of the program", "Find source file",
          "actionFindSrcFile", CMD_NO_SYS_VAR)
CMD_ENTRY(32, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(FindFunc),
          "Ctrl+M", "__api__ int Find.Function(const char* sFunction);",
          "Function", "Finds a function of the program", "Find function",
          "actionFindFunc", CMD_NO_SYS_VAR)
CMD_ENTRY(33, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(FindGlobalData),
          "Ctrl+J", "__api__ int Find.GlobalData(const char* sSymbol);",
          "Symbol", "Finds a global variable of the program", "Find global data",
          "actionFindGlobalData", CMD_NO_SYS_VAR)
CMD_ENTRY(34, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ToolsQuorixSettings),
          "Ctrl+Alt+J", "__api__ int Tools.QuorixSettings (void);",
          "", "Shows the Quorix settings dialog", "Quorix settings",
          "actionToolsQuorixSettings", CMD_NO_SYS_VAR)
CMD_ENTRY(35, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ToolsTraceSettings),
          "Ctrl+Alt+T", "__api__ int Tools.TraceSettings (void);",
          "", "Shows the trace settings dialog", "Trace settings",
          "actionToolsTraceSettings", CMD_NO_SYS_VAR)
CMD_ENTRY(36, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ToolsSemihostingSettings),
          "Ctrl+Alt+H", "__api__ int Tools.SemihostingSettings (void);",
          "", "Shows the semihosting settings dialog", "Semihosting settings",
          "actionToolsSemihostSettings", CMD_NO_SYS_VAR)
CMD_ENTRY(37, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ToolsPreferences),
          "Ctrl+Alt+P", "__api__ int Tools.Preferences (void);",
          "", "Shows the preferences dialog", "Preferences",
          "actionToolsPreferences", CMD_NO_SYS_VAR)
CMD_ENTRY(38, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ToolsSysVars),
          "Ctrl+Alt+V", "__api__ int Tools.SysVars (void);",
          "", "Shows the system variables dialog", "System variables",
          "actionToolsSysVars", CMD_NO_SYS_VAR)
CMD_ENTRY(39, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(DebugStart),
          "F5", "__api__ int Debug.Start (void);",
          "", "Starts the debug session", "Start debug session",
          "actionDebugStart", CMD_NO_SYS_VAR)
CMD_ENTRY(40, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(DebugStop),
          "Shift+F5", "__api__ int Debug.Stop (void);",
          "", "Stops the debug session", "Stop debug session",
          "actionDebugStop", CMD_NO_SYS_VAR)
CMD_ENTRY(41, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(DebugConnect),
          "", "__api__ int Debug.Connect (void);",
          "", "Connects to the target", "Connect",
          "actionDebugConnect", CMD_NO_SYS_VAR)
CMD_ENTRY(42, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(DebugDisconnect),
          "", "__api__ int Debug.Disconnect (void);",
          "", "Disconnects from the target", "Disconnect",
          "actionDebugDisconnect", CMD_NO_SYS_VAR)
CMD_ENTRY(43, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(DebugDownload),
          "", "__api__ int Debug.Download (void);",
          "", "Downloads the program file to the target", "Download program",
          "actionDebugDownload", CMD_NO_SYS_VAR)
CMD_ENTRY(44, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(DebugContinue),
          "F5", "__api__ int Debug.Continue (void);",
          "", "Resumes program execution", "Continue",
          "actionDebugContinue", CMD_NO_SYS_VAR)
CMD_ENTRY(45, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(DebugHalt),
          "Ctrl+F5", "__api__ int Debug.Halt (void);",
          "", "Halts program execution", "Halt",
          "actionDebugHalt", CMD_NO_SYS_VAR)
CMD_ENTRY(46, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(DebugReset),
          "F4", "__api__ int Debug.Reset (void);",
          "", "Resets the target", "Reset",
          "actionDebugReset", CMD_NO_SYS_VAR)
CMD_ENTRY(47, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(DebugStepInto),
          "F11", "__api__ int Debug.StepInto (void);",
          "", "Steps into the next function call", "Step into",
          "actionDebugStepInto", CMD_NO_SYS_VAR)
CMD_ENTRY(48, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(DebugStepOver),
          "F10", "__api__ int Debug.StepOver (void);",
          "", "Steps over the next function call", "Step over",
          "actionDebugStepOver", CMD_NO_SYS_VAR)
CMD_ENTRY(49, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(DebugStepOut),
          "Shift+F11", "__api__ int Debug.StepOut (void);",
          "", "Steps out of the current function", "Step out",
          "actionDebugStepOut", CMD_NO_SYS_VAR)
CMD_ENTRY(50, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(DebugSetNextPC),
          "", "__api__ int Debug.SetNextPC (__int64 Addr);",
          "Address", "Sets the next instruction to execute", "Set next PC",
          "actionDebugSetNextPC", CMD_NO_SYS_VAR)
CMD_ENTRY(51, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(DebugSetNextStatement),
          "", "__api__ int Debug.SetNextStatement (const char* sAny);",
          "Location", "Sets the next statement to execute", "Set next statement",
          "actionDebugSetNextStmnt", CMD_NO_SYS_VAR)
CMD_ENTRY(52, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(DebugRunTo),
          "", "__api__ int Debug.RunTo (const char* sAny);",
          "Location", "Runs the program to the given location", "Run to",
          "actionDebugRunTo", CMD_NO_SYS_VAR)
CMD_ENTRY(53, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(DebugSetResetMode),
          "", "__api__ int Debug.SetResetMode (int Mode);",
          "Mode", "Sets the reset mode", "Set reset mode",
          "actionDebugSetResetMode", VAR_RESET_MODE)
CMD_ENTRY(54, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(DebugSetConnectMode),
          "", "__api__ int Debug.SetConnectMode (int Mode);",
          "Mode", "Sets the connect mode", "Set connect mode",
          "actionDebugSetConnectMode", VAR_CONNECT_MODE)
CMD_ENTRY(55, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(DebugReadIntoInstCache),
          "", "__api__ int Debug.ReadIntoInstCache (__int64 Addr, unsigned int Size);",
          "Address, Size", "Reads target memory into the instruction cache", "Initialize instruction cache",
          "actionDebugReadIntoInstCache", CMD_NO_SYS_VAR)
CMD_ENTRY(56, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_QUERY | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(DebugIsHalted),
          "", "__api__ int Debug.IsHalted (void);",
          "", "Queries the program state", "Returns the program state",
          "actionDebugIsHalted", CMD_NO_SYS_VAR)
CMD_ENTRY(57, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(DebugLoadSnapshot),
          "Ctrl+Alt+L", "__api__ int Debug.LoadSnapshot (const char* sFile);",
          "File", "Loads a debug snapshot", "Load snapshot",
          "actionDebugLoadSnapshot", CMD_NO_SYS_VAR)
CMD_ENTRY(58, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(DebugSaveSnapshot),
          "Ctrl+Alt+S", "__api__ int Debug.SaveSnapshot (const char* sFile, unsigned int Flags);",
          "File, Flags", "Saves a debug snapshot", "Save snapshot",
          "actionDebugSaveSnapshot", CMD_NO_SYS_VAR)
CMD_ENTRY(59, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Downloads and resets the program", "Download & reset program",
          "actionDebugDownloadReset", CMD_NO_SYS_VAR)
CMD_ENTRY(60, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Attaches to a running program", "Attach to running program",
          "actionDebugAttach", CMD_NO_SYS_VAR)
CMD_ENTRY(61, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Ataches to and halts a running program", "Attach & halt program",
          "actionDebugAttachHalt", CMD_NO_SYS_VAR)
CMD_ENTRY(62, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Resets the program to main", "Reset & break at symbol",
          "actionDebugResetBreakAtSymbol", CMD_NO_SYS_VAR)
CMD_ENTRY(63, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Resets the program", "Reset & halt",
          "actionDebugResetHalt", CMD_NO_SYS_VAR)
CMD_ENTRY(64, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Starts over program execution", "Reset & run",
          "actionDebugResetRun", CMD_NO_SYS_VAR)
CMD_ENTRY(65, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(SnapshotSaveReg),
          "", "__api__ int Snapshot.SaveReg (const char* sReg);",
          "Register", "Stores a register value in the debug snapshot", "Save snapshot register",
          "actionSnapshotSaveReg", CMD_NO_SYS_VAR)
CMD_ENTRY(66, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(SnapshotSaveU32),
          "", "__api__ int Snapshot.SaveU32 (__int64 Addr, unsigned int Value);",
          "Address, Value", "Stores a 32-bit value in the debug snapshot", "Save snapshot U32",
          "actionSnapshotSaveU32", CMD_NO_SYS_VAR)
CMD_ENTRY(67, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(SnapshotLoadReg),
          "", "__api__ int Snapshot.LoadReg (const char* sReg);",
          "Register", "Restores a register value from the debug snapshot", "Load snapshot register",
          "actionSnapshotLoadReg", CMD_NO_SYS_VAR)
CMD_ENTRY(68, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(SnapshotLoadU32),
          "", "__api__ int Snapshot.LoadU32 (__int64 Addr);",
          "Address", "Restores a 32-bit value from the debug snapshot", "Load snapshot U32",
          "actionSnapshotLoadU32", CMD_NO_SYS_VAR)
CMD_ENTRY(69, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_QUERY | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(SnapshotReadReg),
          "", "__api__ int Snapshot.ReadReg (const char* sReg);",
          "Register", "Reads a register value from the debug snapshot", "Read snapshot register",
          "actionSnapshotReadReg", CMD_NO_SYS_VAR)
CMD_ENTRY(70, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_QUERY | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(SnapshotReadU32),
          "", "__api__ int Snapshot.ReadU32 (__int64 Addr);",
          "Address", "Reads a 32-bit value from the debug snapshot", "Read snapshot U32",
          "actionSnapshotReadU32", CMD_NO_SYS_VAR)
CMD_ENTRY(71, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(HelpAbout),
          "", "__api__ int Help.About (void);",
          "", "Shows program version information", "About",
          "actionHelpAbout", CMD_NO_SYS_VAR)
CMD_ENTRY(72, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(HelpUserGuide),
          "F1", "__api__ int Help.UserGuide (void);",
          "", "Opens the user guide", "User guide",
          "actionHelpManual", CMD_NO_SYS_VAR)
CMD_ENTRY(73, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(HelpReleaseNotes),
          "", "__api__ int Help.ReleaseNotes (void);",
          "", "Opens the release notes", "Release notes",
          "actionHelpReleaseNotes", CMD_NO_SYS_VAR)
CMD_ENTRY(74, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(HelpCommands),
          "Shift+F1", "__api__ int Help.Commands (void);",
          "", "Shows the command help", "Show command help",
          "actionHelpCommands", CMD_NO_SYS_VAR)
CMD_ENTRY(75, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(UtilSleep),
          "", "__api__ int Util.Sleep (int ms);",
          "Milliseconds", "Pauses the current thread for a given amount of time", "Pause current thread",
          "actionUtilSleep", CMD_NO_SYS_VAR)
CMD_ENTRY(76, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(UtilLog),
          "", "__api__ int Util.Log (const char* sText);",
          "Text", "Prints a message to the console window", "Print message",
          "actionUtilLog", CMD_NO_SYS_VAR)
CMD_ENTRY(77, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(UtilLogHex),
          "", "__api__ int Util.LogHex (const char* sText, __int64 Value);",
          "Text, Value", "Prints a message with a hexadecimal value to the console window", "Print hex value",
          "actionUtilLogHex", CMD_NO_SYS_VAR)
CMD_ENTRY(78, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(UtilError),
          "", "__api__ int Util.Error (const char* sErrorMsg, unsigned int StopDebug);",
          "Message, Stop Debug", "Reports an error and optionally stops the debug session", "Report error",
          "actionUtilError", CMD_NO_SYS_VAR)
CMD_ENTRY(79, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(ScriptExec),
          "", "__api__ int Script.Exec (const char* sFunc);",
          "Function", "Executes a project script function", "Execute script function",
          "actionScriptExec", CMD_NO_SYS_VAR)
CMD_ENTRY(80, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ScriptDefineConst),
          "", "__api__ int Script.DefineConst (const char* sName, const char* sExpr);",
          "Name, Expression", "Defines a script constant", "Define script constant",
          "actionScriptDefineConst", CMD_NO_SYS_VAR)
CMD_ENTRY(81, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(OSAddContextSwitchSymbol),
          "", "__api__ int OS.AddContextSwitchSymbol (const char* sSymbol);",
          "Symbol", "Adds an OS context switch symbol", "Add context switch symbol",
          "actionOSAddContextSwitchSymbol", CMD_NO_SYS_VAR)
CMD_ENTRY(82, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(TimelineReset),
          "", "__api__ int Timeline.Reset (void);",
          "", "Resets the timeline data", "Reset timeline",
          "actionTimelineReset", CMD_NO_SYS_VAR)
CMD_ENTRY(83, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Shows the registers window", "Registers",
          "actionWindowShowRegisters", CMD_NO_SYS_VAR)
CMD_ENTRY(84, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+Alt+D", "",
          "", "Shows the disassembly window", "Disassembly",
          "actionWindowShowDisassembly", CMD_NO_SYS_VAR)
CMD_ENTRY(85, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+Alt+E", "",
          "", "Shows the find results window", "Find results",
          "actionWindowShowFindResults", CMD_NO_SYS_VAR)
CMD_ENTRY(86, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+Alt+F", "",
          "", "Shows the functions window", "Functions",
          "actionWindowShowFunctions", CMD_NO_SYS_VAR)
CMD_ENTRY(87, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+Alt+H", "",
          "", "Shows the call graph window", "Call graph",
          "actionWindowShowCallGraph", CMD_NO_SYS_VAR)
CMD_ENTRY(88, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+Alt+P", "",
          "", "Shows the code profile window", "Code profile",
          "actionWindowShowCodeProfile", CMD_NO_SYS_VAR)
CMD_ENTRY(89, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+Alt+Y", "",
          "", "Shows the data sampling window", "Data sampling",
          "actionWindowShowDataGraph", CMD_NO_SYS_VAR)
CMD_ENTRY(90, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+Alt+I", "",
          "", "Shows the instruction trace window", "Instruction trace",
          "actionWindowShowInstTrace", CMD_NO_SYS_VAR)
CMD_ENTRY(91, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Shows the memory window", "Memory",
          "actionWindowShowMemory", CMD_NO_SYS_VAR)
CMD_ENTRY(92, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+Alt+S", "",
          "", "Shows the memory usage window", "Memory usage",
          "actionWindowShowMemoryUsage", CMD_NO_SYS_VAR)
CMD_ENTRY(93, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+Alt+B", "",
          "", "Shows the break & tracepoints window", "Break & tracepoints",
          "actionWindowShowBreakpoints", CMD_NO_SYS_VAR)
CMD_ENTRY(94, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+Alt+C", "",
          "", "Shows the console window", "Console",
          "actionWindowShowConsole", CMD_NO_SYS_VAR)
CMD_ENTRY(95, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+Alt+T", "",
          "", "Shows the terminal window", "Terminal",
          "actionWindowShowTerminal", CMD_NO_SYS_VAR)
CMD_ENTRY(96, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+Alt+N", "",
          "", "Shows the timeline window", "Timeline",
          "actionWindowShowTimeline", CMD_NO_SYS_VAR)
CMD_ENTRY(97, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+Alt+U", "",
          "", "Shows the source files window", "Source files",
          "actionWindowShowSrcFiles", CMD_NO_SYS_VAR)
CMD_ENTRY(98, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+Alt+K", "",
          "", "Shows the call stack window", "Call stack",
          "actionWindowShowCallStack", CMD_NO_SYS_VAR)
CMD_ENTRY(99, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Shows the watched data window", "Watched data",
          "actionWindowShowWatchedData", CMD_NO_SYS_VAR)
CMD_ENTRY(100, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Shows the SmartView window", "SmartView",
          "actionWindowShowSmartView", CMD_NO_SYS_VAR)
CMD_ENTRY(101, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+Alt+G", "",
          "", "Shows the global data window", "Global data",
          "actionWindowShowGlobalData", CMD_NO_SYS_VAR)
CMD_ENTRY(102, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+Alt+L", "",
          "", "Shows the local data window", "Local data",
          "actionWindowShowLocalData", CMD_NO_SYS_VAR)
CMD_ENTRY(103, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+Alt+A", "",
          "", "Shows the power sampling window", "Power sampling",
          "actionWindowShowPowerGraph", CMD_NO_SYS_VAR)
CMD_ENTRY(104, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+Alt+J", "",
          "", "Shows the Quorix control panel", "Quorix control panel",
          "actionWindowShowQuorixCtrlPanel", CMD_NO_SYS_VAR)
CMD_ENTRY(105, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+Alt+O", "",
          "", "Shows the OS window", "OS",
          "actionWindowShowOS", CMD_NO_SYS_VAR)
CMD_ENTRY(106, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(WindowShow),
          "", "__api__ int Window.Show (const char* sWindow);",
          "Window", "Shows a window", "Show window",
          "actionWindowShow", CMD_NO_SYS_VAR)
CMD_ENTRY(107, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(WindowClose),
          "Alt+X", "__api__ int Window.Close (const char* sWindow);",
          "Window", "Closes a window", "Close window",
          "actionWindowClose", CMD_NO_SYS_VAR)
CMD_ENTRY(108, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(WindowCloseAll),
          "Alt+Shift+X", "__api__ int Window.CloseAll ();",
          "", "Closes all windows", "Close all windows",
          "actionWindowCloseAll", CMD_NO_SYS_VAR)
CMD_ENTRY(109, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Docks the window", "Dock window",
          "actionWindowDock", CMD_NO_SYS_VAR)
CMD_ENTRY(110, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Undocks the window", "Undock window",
          "actionWindowUndock", CMD_NO_SYS_VAR)
CMD_ENTRY(111, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(WindowSetDisplayFormat),
          "", "__api__ int Window.SetDisplayFormat (const char* sWindow, int Base);",
          "Window, Format", "Sets the display format of a window", "Set window display format",
          "actionWindowSetDisplayFormat", CMD_NO_SYS_VAR)
CMD_ENTRY(112, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(WindowAdd),
          "", "__api__ int Window.Add (const char* sWindow, const char* sSymbol);",
          "Window, Symbol", "Adds a symbol to a window", "Add to window",
          "actionWindowAdd", CMD_NO_SYS_VAR)
CMD_ENTRY(113, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(WindowInsert),
          "", "__api__ int Window.Insert (const char* sWindow, const char* sSymbol, int Row);",
          "Window, Symbol, Row", "Inserts a symbol into a window", "Insert into window",
          "actionWindowInsert", CMD_NO_SYS_VAR)
CMD_ENTRY(114, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(WindowRemove),
          "", "__api__ int Window.Remove (const char* sWindow, const char* sSymbol);",
          "Window, Symbol", "Removes a symbol from a window", "Remove from window",
          "actionWindowRemove", CMD_NO_SYS_VAR)
CMD_ENTRY(115, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(WindowClear),
          "", "__api__ int Window.Clear (const char* sWindow);",
          "Window", "Clears a window", "Clear window",
          "actionWindowClear", CMD_NO_SYS_VAR)
CMD_ENTRY(116, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(WindowExpandAll),
          "", "__api__ int Window.ExpandAll (const char* sWindow);",
          "Window", "Expands all items of a window", "Expand all",
          "actionWindowExpandAll", CMD_NO_SYS_VAR)
CMD_ENTRY(117, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(WindowCollapseAll),
          "", "__api__ int Window.CollapseAll (const char* sWindow);",
          "Window", "Collapses all items of a window", "Collapse all",
          "actionWindowCollapseAll", CMD_NO_SYS_VAR)
CMD_ENTRY(118, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(WindowShowFullScreen),
          "Alt+Shift+Return", "__api__ int Window.ShowFullScreen (int On);",
          "On", "Enters or exits fullscreen mode", "Enters or exits fullscreen mode",
          "actionWindowShowFullScreen", CMD_NO_SYS_VAR)
CMD_ENTRY(119, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, nullptr,
          "Shift+Alt+M", "",
          "", "Opens a new memory window", "New memory window",
          "actionWindowNewMemoryWindow", CMD_NO_SYS_VAR)
CMD_ENTRY(120, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, nullptr,
          "Shift+Alt+R", "",
          "", "Opens a new registers window", "New registers window",
          "actionWindowNewRegistersWindow", CMD_NO_SYS_VAR)
CMD_ENTRY(121, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, nullptr,
          "Shift+Alt+W", "",
          "", "Opens a new watched data window", "New watched data window",
          "actionWindowNewWatchWindow", CMD_NO_SYS_VAR)
CMD_ENTRY(122, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, nullptr,
          "", "",
          "", "Opens a new SmartView window", "New SmartView window",
          "actionWindowNewSmartViewWindow", CMD_NO_SYS_VAR)
CMD_ENTRY(123, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(WindowWaitForUpdateComplete),
          "", "__api__ int Window.WaitForUpdateComplete(unsigned int MaxTimeMS);",
          "Timeout", "Waits until all windows have finished updating", "Wait for window update",
          "actionWindowWaitForUpdate", CMD_NO_SYS_VAR)
CMD_ENTRY(124, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(WindowExport),
          "", "__api__ int Window.Export(const char* sWindow, const char* sFilePath);",
          "Window, File", "Exports the contents of a window", "Export window",
          "actionWindowExport", CMD_NO_SYS_VAR)
CMD_ENTRY(125, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ToolbarShow),
          "", "__api__ int Toolbar.Show (const char* sToolbar);",
          "Toolbar", "Shows a tool bar", "Show tool bar",
          "actionToolbarShow", CMD_NO_SYS_VAR)
CMD_ENTRY(126, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ToolbarClose),
          "", "__api__ int Toolbar.Close (const char* sToolbar);",
          "Toolbar", "Hides a tool bar", "Close tool bar",
          "actionToolbarClose", CMD_NO_SYS_VAR)
CMD_ENTRY(127, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Shows or hides the file tool bar", "File tool bar",
          "actionToolbarShowFile", CMD_NO_SYS_VAR)
CMD_ENTRY(128, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Shows or hides the debug tool bar", "Debug tool bar",
          "actionToolbarShowDebug", CMD_NO_SYS_VAR)
CMD_ENTRY(129, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Shows or hides the view tool bar", "View tool bar",
          "actionToolbarShowViews", CMD_NO_SYS_VAR)
CMD_ENTRY(130, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Shows or hides the breakpoints tool bar", "Breakpoints tool bar",
          "actionToolbarShowBreakpoints", CMD_NO_SYS_VAR)
CMD_ENTRY(131, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Shows or hides the custom tool bar", "Custom tool bar",
          "actionToolbarShowCustom", CMD_NO_SYS_VAR)
CMD_ENTRY(132, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(ToolbarAddCustomButton),
          "", "__api__ int Toolbar.AddCustomButton (const char* sButtonName, const char* sCommand);",
          "Name, Command", "Adds a button to the custom tool bar", "Add custom button",
          "actionToolbarAddCustomButton", CMD_NO_SYS_VAR)
CMD_ENTRY(133, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(ToolbarRemoveCustomButton),
          "", "__api__ int Toolbar.RemoveCustomButton (int Number);",
          "Number", "Removes a button from the custom tool bar", "Remove custom button",
          "actionToolbarRemoveCustomButton", CMD_NO_SYS_VAR)
CMD_ENTRY(134, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(ToolbarEnableCustomButton),
          "", "__api__ int Toolbar.EnableCustomButton (int Number);",
          "Number", "Enables a button in the custom tool bar", "Enable custom button",
          "actionToolbarEnableCustomButton", CMD_NO_SYS_VAR)
CMD_ENTRY(135, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(ToolbarDisableCustomButton),
          "", "__api__ int Toolbar.DisableCustomButton (int Number);",
          "Number", "Disables a button in the custom tool bar", "Disable custom button",
          "actionToolbarDisableCustomButton", CMD_NO_SYS_VAR)
CMD_ENTRY(136, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(ToolbarPressButton),
          "", "__api__ int Toolbar.PressButton (const char* sToolbar, int Number);",
          "Toolbar, Number", "Presses a button in a tool bar", "Press tool bar button",
          "actionToolbarPressButton", CMD_NO_SYS_VAR)
CMD_ENTRY(137, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectSetDevice),
          "", "__api__ int Project.SetDevice (const char* sDevice);",
          "Device", "Selects the target device", "Set device",
          "actionSetDevice", CMD_NO_SYS_VAR)
CMD_ENTRY(138, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectSetFlashLoader),
          "", "__api__ int Project.SetFlashLoader (const char* Config);",
          "Configuration", "Selects the flash loader configuration", "Set flash loader",
          "actionSetFlashLoader", CMD_NO_SYS_VAR)
CMD_ENTRY(139, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectSetQuorixScript),
          "", "__api__ int Project.SetQuorixScript (const char* sFile);",
          "File", "Selects the Quorix script file", "Set Quorix script",
          "actionSetQuorixScript", CMD_NO_SYS_VAR)
CMD_ENTRY(140, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectSetQuorixLogFile),
          "", "__api__ int Project.SetQuorixLogFile (const char* sFile);",
          "File", "Selects the Quorix log file", "Set Quorix log file",
          "actionSetQuorixLogFile", CMD_NO_SYS_VAR)
CMD_ENTRY(141, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectAddSvdFile),
          "", "__api__ int Project.AddSvdFile (const char* sFile);",
          "File", "Adds a register description file", "Add register description file",
          "actionProjAddSvdFile", CMD_NO_SYS_VAR)
CMD_ENTRY(142, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectSetHostIF),
          "", "__api__ int Project.SetHostIF (const char* sHostIF, const char* sIdent);",
          "Host Interface, Identifier", "Selects the host interface", "Set host interface",
          "actionSetHostInterface", CMD_NO_SYS_VAR)
CMD_ENTRY(143, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectSetTargetIF),
          "", "__api__ int Project.SetTargetIF (const char* sTargetIF);",
          "Target Interface", "Selects the target interface", "Set target interface",
          "actionSetTargetInterface", CMD_NO_SYS_VAR)
CMD_ENTRY(144, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectSetTIFSpeed),
          "", "__api__ int Project.SetTIFSpeed (const char* sTIFSpeed);",
          "Speed", "Sets the target interface speed", "Set target interface speed",
          "actionSetTIFSpeed", CMD_NO_SYS_VAR)
CMD_ENTRY(145, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectSetJTAGConfig),
          "", "__api__ int Project.SetJTAGConfig (int DRPre, int IRLen);",
          "DR Pre, IR Length", "Sets the JTAG scan chain parameters", "Set scan chain parameters",
          "actionSetJTAGConfig", CMD_NO_SYS_VAR)
CMD_ENTRY(146, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectConfigSWO),
          "", "__api__ int Project.ConfigSWO (const char* sSWOFreq, const char* sCpuFreq);",
          "SWO Frequency, CPU Frequency", "Configures SWO", "Configure SWO",
          "actionProjConfigSWO", CMD_NO_SYS_VAR)
CMD_ENTRY(147, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectSetSWO),
          "", "__api__ int Project.SetSWO (int OnOff, const char* sSWOFreq, const char* sCpuFreq);",
          "On, SWO Frequency, CPU Frequency", "Enables or disables SWO", "Set SWO",
          "actionProjSetSWO", CMD_NO_SYS_VAR)
CMD_ENTRY(148, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectSetSemihosting),
          "", "__api__ int Project.SetSemihosting (int OnOff);",
          "On", "Enables or disables semihosting", "Set semihosting",
          "actionSetSemihosting", CMD_NO_SYS_VAR)
CMD_ENTRY(149, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectConfigSemihosting),
          "", "__api__ int Project.ConfigSemihosting (const char* sConfig);",
          "Configuration String", "Configures semihosting IO", "Configure semihosting",
          "actionConfigSemihosting", CMD_NO_SYS_VAR)
CMD_ENTRY(150, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectSetKVX),
          "", "__api__ int Project.SetKVX (int OnOff);",
          "On", "Enables or disables KVX", "Set KVX",
          "actionSetKVX", VAR_KVX_ENABLED)
CMD_ENTRY(151, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectAddKVXSearchRange),
          "", "__api__ int Project.AddKVXSearchRange (__int64 Addr, unsigned int Size);",
          "Address, Size", "Adds a KVX search range", "Add KVX search range",
          "actionProjAddKVXSearchRange", CMD_NO_SYS_VAR)
CMD_ENTRY(152, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectAddRootPath),
          "", "__api__ int Project.AddRootPath (const char* sRootPath);",
          "Root Path", "Sets the source root path", "Add root path",
          "actionProjAddRootPath", CMD_NO_SYS_VAR)
CMD_ENTRY(153, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectAddSearchPath),
          "", "__api__ int Project.AddSearchPath (const char* sSearchPath);",
          "Search Path", "Adds a source search path", "Add search path",
          "actionProjAddSearchPath", CMD_NO_SYS_VAR)
CMD_ENTRY(154, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectAddFileAlias),
          "", "__api__ int Project.AddFileAlias (const char* sOldPath, const char* sNewPath);",
          "Old Path, New Path", "Adds a file alias", "Add file alias",
          "actionProjAddFileAlias", CMD_NO_SYS_VAR)
CMD_ENTRY(155, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectAddPathSubstitute),
          "", "__api__ int Project.AddPathSubstitute (const char* sPath, const char* sSubstitute);",
          "Path, Substitute", "Adds a path substitute", "Add path substitute",
          "actionProjAddPathSubstitute", CMD_NO_SYS_VAR)
CMD_ENTRY(156, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectSetOSPlugin),
          "", "__api__ int Project.SetOSPlugin (const char* sFilePath);",
          "File", "Selects the OS plugin", "Set OS plugin",
          "actionProjSetOSPlugin", CMD_NO_SYS_VAR)
CMD_ENTRY(157, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectSetCorePlugin),
          "", "__api__ int Project.SetCorePlugin (const char* sFilePath);",
          "File", "Selects the core support plugin", "Set core plugin",
          "actionProjSetCorePlugin", CMD_NO_SYS_VAR)
CMD_ENTRY(158, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectSetDisassemblyPlugin),
          "", "__api__ int Project.SetDisassemblyPlugin (const char* sFilePath);",
          "File", "Selects a disassembly plugin", "Set disassembly plugin",
          "actionProjSetDasmPlugin", CMD_NO_SYS_VAR)
CMD_ENTRY(159, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectSetSmartViewPlugin),
          "", "__api__ int Project.SetSmartViewPlugin (const char* sFilePath);",
          "File", "Selects a SmartView plugin", "Set SmartView plugin",
          "actionProjSetSmartViewPlugin", CMD_NO_SYS_VAR)
CMD_ENTRY(160, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectSetBPType),
          "", "__api__ int Project.SetBPType (int Type);",
          "Type", "Sets the breakpoint type", "Set breakpoint type",
          "actionProjSetBPType", VAR_BREAKPOINT_TYPE)
CMD_ENTRY(161, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectRelocateSymbols),
          "", "__api__ int Project.RelocateSymbols (const char* sSymbols, int Offset);",
          "Symbols, Offset", "Relocates symbols by an offset", "Relocate symbols",
          "actionProjRelocateSymbols", CMD_NO_SYS_VAR)
CMD_ENTRY(162, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectSetTraceSource),
          "", "__api__ int Project.SetTraceSource (const char* sSource);",
          "Source", "Selects the trace source", "Set trace source",
          "actionProjSetTraceSource", CMD_NO_SYS_VAR)
CMD_ENTRY(163, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectSetTracePortWidth),
          "", "__api__ int Project.SetTracePortWidth (int Width);",
          "Width", "Sets the trace port width", "Set trace port width",
          "actionProjSetTracePortWidth", CMD_NO_SYS_VAR)
CMD_ENTRY(164, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectSetTraceTiming),
          "", "__api__ int Project.SetTraceTiming (int D0, int D1, int D2, int D3);",
          "D0, D1, D2, D3", "Sets the trace data timing", "Set trace timing",
          "actionProjSetTraceTiming", CMD_NO_SYS_VAR)
CMD_ENTRY(165, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectSetTraceFile),
          "", "__api__ int Project.SetTraceFile (const char* sFile, __int64 MaxSize, int KeepStart);",
          "File, Maximum Size, Keep Start", "Sets the trace file", "Set trace file",
          "actionProjSetTraceFile", CMD_NO_SYS_VAR)
CMD_ENTRY(166, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectSetConsoleLogFile),
          "", "__api__ int Project.SetConsoleLogFile (const char* sFilePath);",
          "File", "Sets the console log file", "Set console log file",
          "actionProjSetConsoleLogFile", CMD_NO_SYS_VAR)
CMD_ENTRY(167, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectSetTerminalLogFile),
          "", "__api__ int Project.SetTerminalLogFile (const char* sFilePath);",
          "File", "Sets the terminal log file", "Set terminal log file",
          "actionProjSetTerminalLogFile", CMD_NO_SYS_VAR)
CMD_ENTRY(168, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectDisableSessionSave),
          "", "__api__ int Project.DisableSessionSave (unsigned int Flags);",
          "Flags", "Disables saving of session information", "Disable session save",
          "actionProjDisableSessionSave", CMD_NO_SYS_VAR)
CMD_ENTRY(169, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectSetMemZoneRunning),
          "", "__api__ int Project.SetMemZoneRunning(const char* sZone);",
          "Zone", "Sets the memory zone used while the program runs", "Set running memory zone",
          "actionProjSetMemZoneRunning", VAR_MEM_ZONE_RUNNING)
CMD_ENTRY(170, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProjectConfigDisassembly),
          "", "__api__ int Project.ConfigDisassembly(unsigned int Flags);",
          "Flags", "Configures the disassembly", "Configure disassembly",
          "actionProjConfigDasm", VAR_DASM_FLAGS)
CMD_ENTRY(171, CMDF_ECHOED, ZAPI_GEN(ShowData),
          "Ctrl+T", "__api__ int Show.Data (const char* sAny);",
          "Location", "Shows a location in the memory window", "Show data",
          "actionShowData", CMD_NO_SYS_VAR)
CMD_ENTRY(172, CMDF_ECHOED, ZAPI_GEN(ShowMemoryMap),
          "Ctrl+B", "__api__ int Show.MemoryMap (const char* sAny);",
          "Location", "Displays the memory map location of a symbol", "Show in memory map",
          "actionShowMemoryMap", CMD_NO_SYS_VAR)
CMD_ENTRY(173, CMDF_ECHOED, ZAPI_GEN(ShowSource),
          "Ctrl+U", "__api__ int Show.Source (const char* sAny);",
          "Location", "Shows a location in the source viewer", "Show source",
          "actionShowSource", CMD_NO_SYS_VAR)
CMD_ENTRY(174, CMDF_ECHOED, ZAPI_GEN(ShowDefinition),
          "F12", "__api__ int Show.Definition (const char* sSymbol);",
          "Symbol", "Shows the definition of a symbol", "Show definition",
          "actionShowDefinition", CMD_NO_SYS_VAR)
CMD_ENTRY(175, CMDF_ECHOED, ZAPI_GEN(ShowDeclaration),
          "Shift+F12", "__api__ int Show.Declaration (const char* sSymbol);",
          "Symbol", "Shows the declaration of a symbol", "Show declaration",
          "actionShowDeclaration", CMD_NO_SYS_VAR)
CMD_ENTRY(176, CMDF_ECHOED, ZAPI_GEN(ShowDisassembly),
          "Ctrl+D", "__api__ int Show.Disassembly (const char* sAny);",
          "Location", "Shows a location in the disassembly window", "Show disassembly",
          "actionShowDisassembly", CMD_NO_SYS_VAR)
CMD_ENTRY(177, CMDF_ECHOED, ZAPI_GEN(ShowCallGraph),
          "Ctrl+H", "__api__ int Show.CallGraph (const char* sFuncName);",
          "Function", "Shows a function in the call graph", "Show call graph",
          "actionShowCallGraph", CMD_NO_SYS_VAR)
CMD_ENTRY(178, CMDF_ECHOED, ZAPI_GEN(ShowInstTrace),
          "", "__api__ int Show.InstTrace (int StackPos);",
          "Stack Position", "Shows a stack position in the instruction trace", "Show instruction trace",
          "actionShowInstTrace", CMD_NO_SYS_VAR)
CMD_ENTRY(179, CMDF_ECHOED, ZAPI_GEN(ShowMemory),
          "", "__api__ int Show.Memory (__int64 Addr);",
          "Address", "Shows an address in the memory window", "Show memory",
          "actionShowMemory", CMD_NO_SYS_VAR)
CMD_ENTRY(180, CMDF_ECHOED, ZAPI_GEN(ShowLine),
          "", "__api__ int Show.Line (int Line);",
          "Line", "Shows a line of the active document", "Show line",
          "actionShowLine", CMD_NO_SYS_VAR)
CMD_ENTRY(181, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ShowPC),
          "", "__api__ int Show.PC (void);",
          "", "Shows the program counter", "Show PC",
          "actionShowPC", CMD_NO_SYS_VAR)
CMD_ENTRY(182, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ShowPCLine),
          "", "__api__ int Show.PCLine (void);",
          "", "Shows the program counter line in the source viewer", "Show PC line",
          "actionShowPCLine", CMD_NO_SYS_VAR)
CMD_ENTRY(183, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ShowNextResult),
          "", "__api__ int Show.NextResult (void);",
          "", "Shows the next find result", "Show next result",
          "actionShowNextResult", CMD_NO_SYS_VAR)
CMD_ENTRY(184, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ShowPrevResult),
          "", "__api__ int Show.PrevResult (void);",
          "", "Shows the previous find result", "Show previous result",
          "actionShowPrevResult", CMD_NO_SYS_VAR)
CMD_ENTRY(185, CMDF_ECHOED, ZAPI_GEN(ShowValueSource),
          "", "__api__ int Show.ValueSource (const char* sExpression);",
          "Expression", "Shows the source at an expression's value", "Show value in source",
          "actionShowPointerValueSrc", CMD_NO_SYS_VAR)
CMD_ENTRY(186, CMDF_ECHOED, ZAPI_GEN(ShowValueDisassembly),
          "", "__api__ int Show.ValueDisassembly (const char* sExpression);",
          "Expression", "Shows the disassembly at an expression's value", "Show value in disassembly",
          "actionShowPointerValueDasm", CMD_NO_SYS_VAR)
CMD_ENTRY(187, CMDF_ECHOED, ZAPI_GEN(ShowValueData),
          "", "__api__ int Show.ValueData (const char* sExpression);",
          "Expression", "Shows the memory at an expression's value", "Show value in data",
          "actionShowPointerValueData", CMD_NO_SYS_VAR)
CMD_ENTRY(188, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(TraceSetPoint),
          "", "__api__ int Trace.SetPoint (int Op, const char* sLocation);",
          "Operation, Location", "Sets a tracepoint", "Set tracepoint",
          "actionTraceSetPoint", CMD_NO_SYS_VAR)
CMD_ENTRY(189, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(TraceClearPoint),
          "", "__api__ int Trace.ClearPoint (const char* sLocation);",
          "Location", "Clears a tracepoint", "Clear tracepoint",
          "actionTraceClearPoint", CMD_NO_SYS_VAR)
CMD_ENTRY(190, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(TraceEnablePoint),
          "", "__api__ int Trace.EnablePoint (const char* sLocation);",
          "Location", "Enables a tracepoint", "Enable tracepoint",
          "actionTraceEnablePoint", CMD_NO_SYS_VAR)
CMD_ENTRY(191, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(TraceDisablePoint),
          "", "__api__ int Trace.DisablePoint (const char* sLocation);",
          "Location", "Disables a tracepoint", "Disable tracepoint",
          "actionTraceDisablePoint", CMD_NO_SYS_VAR)
CMD_ENTRY(192, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(TraceClearAllPoints),
          "", "__api__ int Trace.ClearAllPoints ();",
          "", "Clears all tracepoints", "Clear all tracepoints",
          "actionTraceClearAllPoints", CMD_NO_SYS_VAR)
CMD_ENTRY(193, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(TraceReset),
          "", "__api__ int Trace.Reset ();",
          "", "Resets the trace data", "Reset trace",
          "actionTraceReset", CMD_NO_SYS_VAR)
CMD_ENTRY(194, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakSetOnSrc),
          "", "__api__ int Break.SetOnSrc (const char* sAny);",
          "Location", "Sets a breakpoint on a source location", "Set breakpoint",
          "actionBreakSetOnSrc", CMD_NO_SYS_VAR)
CMD_ENTRY(195, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakSetOnSrcEx),
          "", "__api__ int Break.SetOnSrcEx (const char* sAny, int Type);",
          "Location, Type", "Sets a breakpoint of a given type on a source location", "Set breakpoint of type",
          "actionBreakSetOnSrcEx", CMD_NO_SYS_VAR)
CMD_ENTRY(196, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakClearOnSrc),
          "", "__api__ int Break.ClearOnSrc (const char* sAny);",
          "Location", "Clears a breakpoint on a source location", "Clear breakpoint",
          "actionBreakClearOnSrc", CMD_NO_SYS_VAR)
CMD_ENTRY(197, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakEnableOnSrc),
          "", "__api__ int Break.EnableOnSrc (const char* sAny);",
          "Location", "Enables a breakpoint on a source location", "Enable breakpoint",
          "actionBreakEnableOnSrc", CMD_NO_SYS_VAR)
CMD_ENTRY(198, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakDisableOnSrc),
          "", "__api__ int Break.DisableOnSrc (const char* sAny);",
          "Location", "Disables a breakpoint on a source location", "Disable breakpoint",
          "actionBreakDisableOnSrc", CMD_NO_SYS_VAR)
CMD_ENTRY(199, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakEnableAll),
          "", "__api__ int Break.EnableAll (void);",
          "", "Enables all breakpoints", "Enable all breakpoints",
          "actionBreakEnableAll", CMD_NO_SYS_VAR)
CMD_ENTRY(200, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakDisableAll),
          "", "__api__ int Break.DisableAll (void);",
          "", "Disables all breakpoints", "Disable all breakpoints",
          "actionBreakDisableAll", CMD_NO_SYS_VAR)
CMD_ENTRY(201, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakSetOnData),
          "", "__api__ int Break.SetOnData (__int64 Addr, __int64 AddrMask, unsigned char AccessType, unsigned char AccessSize, unsigned int MatchValue, unsigned int ValueMask);",
          "Address, Address Mask, Access Type, Access Size, Match Value, Value Mask", "Sets a data breakpoint", "Set data breakpoint",
          "actionBreakSetOnData", CMD_NO_SYS_VAR)
CMD_ENTRY(202, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakClearOnData),
          "", "__api__ int Break.ClearOnData (__int64 Addr, __int64 AddrMask, unsigned char AccessType, unsigned char AccessSize, unsigned int MatchValue, unsigned int ValueMask);",
          "Address, Address Mask, Access Type, Access Size, Match Value, Value Mask", "Clears a data breakpoint", "Clear data breakpoint",
          "actionBreakClearOnData", CMD_NO_SYS_VAR)
CMD_ENTRY(203, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakEnableOnData),
          "", "__api__ int Break.EnableOnData (__int64 Addr, __int64 AddrMask, unsigned char AccessType, unsigned char AccessSize, unsigned int MatchValue, unsigned int ValueMask);",
          "Address, Address Mask, Access Type, Access Size, Match Value, Value Mask", "Enables a data breakpoint", "Enable data breakpoint",
          "actionBreakEnableOnData", CMD_NO_SYS_VAR)
CMD_ENTRY(204, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakDisableOnData),
          "", "__api__ int Break.DisableOnData (__int64 Addr, __int64 AddrMask, unsigned char AccessType, unsigned char AccessSize, unsigned int MatchValue, unsigned int ValueMask);",
          "Address, Address Mask, Access Type, Access Size, Match Value, Value Mask", "Disables a data breakpoint", "Disable data breakpoint",
          "actionBreakDisableOnData", CMD_NO_SYS_VAR)
CMD_ENTRY(205, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakSetOnSymbol),
          "", "__api__ int Break.SetOnSymbol (unsigned char* sSymbolName, unsigned char AccessType, unsigned char AccessSize, unsigned int MatchValue, unsigned int ValueMask);",
          "Symbol, Access Type, Access Size, Match Value, Value Mask", "Sets a data breakpoint on a symbol", "Set data breakpoint on symbol",
          "actionBreakSetOnSymbol", CMD_NO_SYS_VAR)
CMD_ENTRY(206, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakClearOnSymbol),
          "", "__api__ int Break.ClearOnSymbol (unsigned char* sSymbolName, unsigned char AccessType, unsigned char AccessSize, unsigned int MatchValue, unsigned int ValueMask);",
          "Symbol, Access Type, Access Size, Match Value, Value Mask", "Clears a data breakpoint on a symbol", "Clear data breakpoint on symbol",
          "actionBreakClearOnSymbol", CMD_NO_SYS_VAR)
CMD_ENTRY(207, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakEnableOnSymbol),
          "", "__api__ int Break.EnableOnSymbol (unsigned char* sSymbolName, unsigned char AccessType, unsigned char AccessSize, unsigned int MatchValue, unsigned int ValueMask);",
          "Symbol, Access Type, Access Size, Match Value, Value Mask", "Enables a data breakpoint on a symbol", "Enable data breakpoint on symbol",
          "actionBreakEnableOnSymbol", CMD_NO_SYS_VAR)
CMD_ENTRY(208, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakDisableOnSymbol),
          "", "__api__ int Break.DisableOnSymbol (unsigned char* sSymbolName, unsigned char AccessType, unsigned char AccessSize, unsigned int MatchValue, unsigned int ValueMask);",
          "Symbol, Access Type, Access Size, Match Value, Value Mask", "Disables a data breakpoint on a symbol", "Disable data breakpoint on symbol",
          "actionBreakDisableOnSymbol", CMD_NO_SYS_VAR)
CMD_ENTRY(209, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakSet),
          "", "__api__ int Break.Set (__int64 Addr);",
          "Address", "Sets a breakpoint on an address", "Set breakpoint on address",
          "actionBreakSet", CMD_NO_SYS_VAR)
CMD_ENTRY(210, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakSetEx),
          "", "__api__ int Break.SetEx (__int64 Addr, int Type);",
          "Address, Type", "Sets a breakpoint of a given type on an address", "Set breakpoint of type on address",
          "actionBreakSetEx", CMD_NO_SYS_VAR)
CMD_ENTRY(211, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakClear),
          "", "__api__ int Break.Clear (__int64 Addr);",
          "Address", "Clears a breakpoint on an address", "Clear breakpoint on address",
          "actionBreakClear", CMD_NO_SYS_VAR)
CMD_ENTRY(212, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakEnable),
          "", "__api__ int Break.Enable (__int64 Addr);",
          "Address", "Enables a breakpoint on an address", "Enable breakpoint on address",
          "actionBreakEnable", CMD_NO_SYS_VAR)
CMD_ENTRY(213, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakDisable),
          "", "__api__ int Break.Disable (__int64 Addr);",
          "Address", "Disables a breakpoint on an address", "Disable breakpoint on address",
          "actionBreakDisable", CMD_NO_SYS_VAR)
CMD_ENTRY(214, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakClearAll),
          "", "__api__ int Break.ClearAll (void);",
          "", "Clears all breakpoints", "Clear all breakpoints",
          "actionBreakClearAll", CMD_NO_SYS_VAR)
CMD_ENTRY(215, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakClearAllOnData),
          "", "__api__ int Break.ClearAllOnData (void);",
          "", "Clears all data breakpoints", "Clear all data breakpoints",
          "actionBreakClearAllOnData", CMD_NO_SYS_VAR)
CMD_ENTRY(216, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakEdit),
          "", "__api__ int Break.Edit (unsigned char* sLocation, const char* sCondition, int DoTriggerOnChange, int SkipCount, const char* sTask, const char* sMsg, const char* sMsgBox);",
          "Location, Condition, Trigger On Change, Skip Count, Task, Message, Message Box", "Edits the properties of a breakpoint", "Edit breakpoint",
          "actionBreakEdit", CMD_NO_SYS_VAR)
CMD_ENTRY(217, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakEditOnData),
          "", "__api__ int Break.EditOnData (__int64 Addr, __int64 AddrMask,  unsigned char AccessType, unsigned char AccessSize, unsigned int MatchValue, unsigned int ValueMask);",
          "Address, Address Mask, Access Type, Access Size, Match Value, Value Mask", "Edits a data breakpoint", "Edit data breakpoint",
          "actionBreakEditOnData", CMD_NO_SYS_VAR)
CMD_ENTRY(218, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakEditOnSymbol),
          "", "__api__ int Break.EditOnSymbol (unsigned char* sSymbolName,  unsigned char AccessType, unsigned char AccessSize, unsigned int MatchValue, unsigned int ValueMask);",
          "Symbol, Access Type, Access Size, Match Value, Value Mask", "Edits a data breakpoint on a symbol", "Edit data breakpoint on symbol",
          "actionBreakEditOnSymbol", CMD_NO_SYS_VAR)
CMD_ENTRY(219, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakSetVectorCatch),
          "", "__api__ int Break.SetVectorCatch (unsigned int IndexMask);",
          "Index Mask", "Sets the vector catches", "Set vector catch",
          "actionBreakSetVectorCatch", CMD_NO_SYS_VAR)
CMD_ENTRY(220, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakSetType),
          "", "__api__ int Break.SetType (const char* sLocation, int Type);",
          "Location, Type", "Sets the implementation type of a breakpoint", "Set breakpoint type",
          "actionBreakSetType", CMD_NO_SYS_VAR)
CMD_ENTRY(221, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakSetCommand),
          "", "__api__ int Break.SetCommand (const char* sLocation, const char* sFunc);",
          "Location, Function", "Sets the script callback of a breakpoint", "Set breakpoint callback",
          "actionBreakSetCommand", CMD_NO_SYS_VAR)
CMD_ENTRY(222, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(BreakSetCmdOnAddr),
          "", "__api__ int Break.SetCmdOnAddr (__int64 Addr, const char* sFunc);",
          "Address, Function", "Sets the script callback of a breakpoint on an address", "Set breakpoint callback on address",
          "actionBreakSetCommandOnAddr", CMD_NO_SYS_VAR)
CMD_ENTRY(223, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(TargetSetReg),
          "", "__api__ int Target.SetReg (const char* sRegName, unsigned int Value);",
          "Register, Value", "Writes a register", "Set register",
          "actionTargetSetReg", CMD_NO_SYS_VAR)
CMD_ENTRY(224, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_QUERY | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(TargetGetReg),
          "", "__api__ int Target.GetReg (const char* sRegName);",
          "Register", "Reads a register", "Get register",
          "actionTargetGetReg", CMD_NO_SYS_VAR)
CMD_ENTRY(225, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(TargetWriteU64),
          "", "__api__ int Target.WriteU64 (__int64 Addr, __int64 Value);",
          "Address, Value", "Writes a 64-bit value to target memory", "Write 64 bits",
          "actionTargetWriteU64", CMD_NO_SYS_VAR)
CMD_ENTRY(226, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(TargetWriteU32),
          "", "__api__ int Target.WriteU32 (__int64 Addr, __int32 Value);",
          "Address, Value", "Writes a 32-bit value to target memory", "Write 32 bits",
          "actionTargetWriteU32", CMD_NO_SYS_VAR)
CMD_ENTRY(227, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(TargetWriteU16),
          "", "__api__ int Target.WriteU16 (__int64 Addr, __int16 Value);",
          "Address, Value", "Writes a 16-bit value to target memory", "Write 16 bits",
          "actionTargetWriteU16", CMD_NO_SYS_VAR)
CMD_ENTRY(228, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(TargetWriteU8),
          "", "__api__ int Target.WriteU8 (__int64 Addr,  __int8 Value);",
          "Address, Value", "Writes an 8-bit value to target memory", "Write 8 bits",
          "actionTargetWriteU8", CMD_NO_SYS_VAR)
CMD_ENTRY(229, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_QUERY | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(TargetReadU64),
          "", "__api__ int Target.ReadU64 (__int64 Addr);",
          "Address", "Reads a 64-bit value from target memory", "Read 64 bits",
          "actionTargetReadU64", CMD_NO_SYS_VAR)
CMD_ENTRY(230, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_QUERY | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(TargetReadU32),
          "", "__api__ int Target.ReadU32 (__int64 Addr);",
          "Address", "Reads a 32-bit value from target memory", "Read 32 bits",
          "actionTargetReadU32", CMD_NO_SYS_VAR)
CMD_ENTRY(231, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_QUERY | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(TargetReadU16),
          "", "__api__ int Target.ReadU16 (__int64 Addr);",
          "Address", "Reads a 16-bit value from target memory", "Read 16 bits",
          "actionTargetReadU16", CMD_NO_SYS_VAR)
CMD_ENTRY(232, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_QUERY | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(TargetReadU8),
          "", "__api__ int Target.ReadU8 (__int64 Addr);",
          "Address", "Reads an 8-bit value from target memory", "Read 8 bits",
          "actionTargetReadU8", CMD_NO_SYS_VAR)
CMD_ENTRY(233, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_QUERY | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(TargetReadMemory),
          "", "__api__ int Target.ReadMemory (__int64 Addr, unsigned int Size);",
          "Address, Size", "Reads a block of target memory", "Read memory",
          "actionTargetReadMemory", CMD_NO_SYS_VAR)
CMD_ENTRY(234, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(TargetFillMemory),
          "", "__api__ int Target.FillMemory (__int64 Addr, unsigned int Size, unsigned char Value);",
          "Address, Size, Value", "Fills target memory with a byte value", "Fill memory",
          "actionTargetFillMemory", CMD_NO_SYS_VAR)
CMD_ENTRY(235, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(TargetFillMemoryEx),
          "", "__api__ int Target.FillMemoryEx (__int64 Addr, unsigned int Size, unsigned char Width, __int64 Value);",
          "Address, Size, Width, Value", "Fills target memory with a value of a given width", "Fill memory with value",
          "actionTargetFillMemoryEx", CMD_NO_SYS_VAR)
CMD_ENTRY(236, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(TargetSaveMemory),
          "", "__api__ int Target.SaveMemory (const char* sFilePath, __int64 Addr, unsigned int Size);",
          "File, Address, Size", "Saves target memory to a file", "Save memory",
          "actionTargetSaveMemory", CMD_NO_SYS_VAR)
CMD_ENTRY(237, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(TargetLoadMemory),
          "", "__api__ int Target.LoadMemory (const char* sFilePath, __int64 Addr);",
          "File, Address", "Loads a file into target memory", "Load memory",
          "actionTargetLoadMemory", CMD_NO_SYS_VAR)
CMD_ENTRY(238, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(TargetSetAccessWidth),
          "", "__api__ int Target.SetAccessWidth (int Width);",
          "Width", "Sets the memory access width", "Set access width",
          "actionTargetSetAccessWidth", VAR_ACCESS_WIDTH)
CMD_ENTRY(239, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(TargetSetEndianess),
          "", "__api__ int Target.SetEndianess (int BigEndian);",
          "Big Endian", "Sets the target byte order", "Set endianness",
          "actionTargetSetEndianess", CMD_NO_SYS_VAR)
CMD_ENTRY(240, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(TargetLoadMemoryMap),
          "", "__api__ int Target.LoadMemoryMap (const char* sFile);",
          "File", "Loads a memory map file", "Load memory map",
          "actionTargetLoadMemoryMap", CMD_NO_SYS_VAR)
CMD_ENTRY(241, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(TargetAddMemorySegment),
          "", "__api__ int Target.AddMemorySegment (const char* sName, __int64 Addr, unsigned int Size);",
          "Name, Address, Size", "Adds a memory segment", "Add memory segment",
          "actionTargetAddMemorySegment", CMD_NO_SYS_VAR)
CMD_ENTRY(242, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(TargetPowerOn),
          "", "__api__ int Target.PowerOn (int Enabled);",
          "Enabled", "Switches the target power supply on or off", "Target power on",
          "actionTargetPowerOn", CMD_NO_SYS_VAR)
CMD_ENTRY(243, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(TargetEraseChip),
          "", "__api__ int Target.EraseChip ();",
          "", "Erases the flash memory of the target", "Erase chip",
          "actionTargetEraseChip", CMD_NO_SYS_VAR)
CMD_ENTRY(244, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_QUERY | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(RegisterAddr),
          "", "__api__ int Register.Addr (const char* sReg);",
          "Register", "Returns the address of a memory-mapped register", "Get register address",
          "actionRegisterGetAddr", CMD_NO_SYS_VAR)
CMD_ENTRY(245, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ExecConnect),
          "", "__api__ int Exec.Connect (void);",
          "", "Connects to the target immediately", "Connect to target",
          "actionExecConnect", CMD_NO_SYS_VAR)
CMD_ENTRY(246, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ExecReset),
          "", "__api__ int Exec.Reset (void);",
          "", "Resets the target immediately", "Reset target",
          "actionExecReset", CMD_NO_SYS_VAR)
CMD_ENTRY(247, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ExecDownload),
          "", "__api__ int Exec.Download (const char* sFilePath);",
          "File", "Downloads a program file to the target", "Download program file",
          "actionExecDownload", CMD_NO_SYS_VAR)
CMD_ENTRY(248, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ExecCommand),
          "", "__api__ int Exec.Command (const char* sCommand);",
          "Quorix Command", "Executes a Quorix command", "Execute Quorix command",
          "actionDebugExec", CMD_NO_SYS_VAR)
CMD_ENTRY(249, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ExecAddCommandOnOpen),
          "", "__api__ int Exec.AddCommandOnOpen (const char* sCommand, int BeforeNotAfterOpen);",
          "Quorix Command, Before Open", "Schedules a Quorix command to run when the connection opens", "Add Quorix command on open",
          "actionDebugExecAddCommandOnOpen", CMD_NO_SYS_VAR)
CMD_ENTRY(250, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(ExportCodeProfile),
          "", "__api__ int Export.CodeProfile (const char* sFilterStr, int Options, const char* sItemsToExport);",
          "Filter, Options, Items", "Exports the code profile", "Export code profile",
          "actionExportCodeProfile", CMD_NO_SYS_VAR)
CMD_ENTRY(251, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(ExportDasm),
          "", "__api__ int Export.Disassembly (const char* sFile, const char* sEntity, unsigned int Options);",
          "File, Entity, Options", "Export program disassembly", "Export program disassembly",
          "actionExportDasm", CMD_NO_SYS_VAR)
CMD_ENTRY(252, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(ExportTrace),
          "", "__api__ int Export.Trace       (const char* sFilePath, __int64 MaxInstCnt);",
          "File, Maximum Instructions", "Exports the instruction trace", "Export instruction trace",
          "actionExportTrace", CMD_NO_SYS_VAR)
CMD_ENTRY(253, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(ExportPowerGraphs),
          "", "__api__ int Export.PowerGraphs (const char* sFilePath);",
          "File", "Exports the power graphs", "Export power graphs",
          "actionExportPowerGraphs", CMD_NO_SYS_VAR)
CMD_ENTRY(254, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(ExportDataGraphs),
          "", "__api__ int Export.DataGraphs  (const char* sFilePath);",
          "File", "Exports the data graphs", "Export data graphs",
          "actionExportDataGraphs", CMD_NO_SYS_VAR)
CMD_ENTRY(255, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ExportCodeProfileCSV),
          "", "__api__ int Profile.ExportCSV  (const char* sFilterStr, int Format, int Opts, const char* sItems);",
          "Filter, Format, Options, Items", "Exports the code profile as CSV", "Export code profile as CSV",
          "actionExportCodeProfileCSV", CMD_NO_SYS_VAR)
CMD_ENTRY(256, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_QUERY | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(ElfGetBaseAddr),
          "", "__api__ int Elf.GetBaseAddr(void);",
          "", "Returns the base address of the program file", "Get base address",
          "actionElfGetBaseAddr", CMD_NO_SYS_VAR)
CMD_ENTRY(257, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_QUERY | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(ElfGetFileClass),
          "", "__api__ int Elf.GetFileClass(void);",
          "", "Returns the file class of the program file", "Get file class",
          "actionElfGetFileClass", CMD_NO_SYS_VAR)
CMD_ENTRY(258, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_QUERY | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(ElfGetEntryPointPC),
          "", "__api__ int Elf.GetEntryPointPC(void);",
          "", "Returns the entry point address of the program", "Get entry point PC",
          "actionElfGetEntryPointPC", CMD_NO_SYS_VAR)
CMD_ENTRY(259, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_QUERY | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(ElfGetEntryFuncPC),
          "", "__api__ int Elf.GetEntryFuncPC(void);",
          "", "Returns the address of the program's entry function", "Get entry function PC",
          "actionElfGetEntryFuncPC", CMD_NO_SYS_VAR)
CMD_ENTRY(260, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_QUERY | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(ElfGetExprValue),
          "", "__api__ int Elf.GetExprValue(const char* sExpression);",
          "Expression", "Returns the value of an expression from the program file", "Get expression value",
          "actionElfGetExprValue", CMD_NO_SYS_VAR)
CMD_ENTRY(261, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_QUERY | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(ElfGetEndianess),
          "", "__api__ int Elf.GetEndianess(void);",
          "", "Returns the byte order of the program file", "Get endianness",
          "actionElfGetEndianess", CMD_NO_SYS_VAR)
CMD_ENTRY(262, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_QUERY | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(ElfSetConfig),
          "", "__api__ int Elf.SetConfig(int Flags);",
          "Flags", "Configures the program file parser", "Configure ELF parser",
          "actionElfSetConfig", CMD_NO_SYS_VAR)
CMD_ENTRY(263, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_QUERY | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(ElfPrintSectionInfo),
          "", "__api__ int Elf.PrintSectionInfo(int SortCol);",
          "Sort Column", "Prints the section information of the program file", "Print section information",
          "actionElfPrintSectionInfo", CMD_NO_SYS_VAR)
CMD_ENTRY(264, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProfileExclude),
          "", "__api__ int Profile.Exclude  (const char* sFilterStr);",
          "Filter", "Exclude item(s) from code profile statistic", "Exclude items",
          "actionProfileExclude", CMD_NO_SYS_VAR)
CMD_ENTRY(265, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProfileInclude),
          "", "__api__ int Profile.Include  (const char* sFilterStr);",
          "Filter", "Include item(s) to code profile statistic", "Include items",
          "actionProfileInclude", CMD_NO_SYS_VAR)
CMD_ENTRY(266, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(ProfileReset),
          "", "__api__ int Profile.Reset();",
          "", "Reset code profile data", "Reset data",
          "actionProfileReset", CMD_NO_SYS_VAR)
CMD_ENTRY(267, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(CoverageExclude),
          "", "__api__ int Coverage.Exclude (const char* sFilterStr);",
          "Filter", "Exclude item(s) from the code coverage statistic", "Exclude items",
          "actionCoverageExclude", CMD_NO_SYS_VAR)
CMD_ENTRY(268, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(CoverageInclude),
          "", "__api__ int Coverage.Include (const char* sFilterStr);",
          "Filter", "Include item(s) to the code coverage statistic", "Include items",
          "actionCoverageInclude", CMD_NO_SYS_VAR)
CMD_ENTRY(269, CMDF_ECHOED | CMDF_RESET_AFTER_EXEC, ZAPI_GEN(CoverageExcludeNOPs),
          "", "__api__ int Coverage.ExcludeNOPs ();",
          "", "Excludes all trailing NOP instructions from the code coverage statistic", "Exclude trailing NOPs",
          "actionCoverageExcludeNOPs", CMD_NO_SYS_VAR)
CMD_ENTRY(270, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Captures SWO data in the terminal", "Capture SWO data",
          "actionTerminalEnableSWO", CMD_NO_SYS_VAR)
CMD_ENTRY(271, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Captures KVX data in the terminal", "Capture KVX data",
          "actionTerminalEnableKVX", CMD_NO_SYS_VAR)
CMD_ENTRY(272, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Clears the terminal when the target is reset", "Clear on reset",
          "actionTerminalClearOnReset", CMD_NO_SYS_VAR)
CMD_ENTRY(273, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Terminates terminal input with a zero byte", "Zero-terminate input",
          "actionTerminalZeroTermInput", CMD_NO_SYS_VAR)
CMD_ENTRY(274, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Echoes terminal input", "Echo input",
          "actionTerminalEchoInput", CMD_NO_SYS_VAR)
CMD_ENTRY(275, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Shows the semihosting settings dialog", "Semihosting settings",
          "actionTerminalOpenSHSettingsDialog", CMD_NO_SYS_VAR)
CMD_ENTRY(276, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(WatchQuick),
          "Shift+F9", "__api__ int Watch.Quick (const char* sExpr);",
          "Expression", "Quick watch expression", "Quick watch",
          "actionWatchQuick", CMD_NO_SYS_VAR)
CMD_ENTRY(277, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(WatchAdd),
          "Ctrl+W", "__api__ int Watch.Add (const char* sExpr);",
          "Expression", "Adds a symbol to the watched data window", "Add watch",
          "actionWatchAdd", CMD_NO_SYS_VAR)
CMD_ENTRY(278, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(WatchInsert),
          "", "__api__ int Watch.Insert (const char* sExpr, int Row);",
          "Expression, Row", "Inserts a symbol into the watched data window", "Insert watch",
          "actionWatchInsert", CMD_NO_SYS_VAR)
CMD_ENTRY(279, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, ZAPI_GEN(WatchRemove),
          "", "__api__ int Watch.Remove (const char* sExpr);",
          "Expression", "Removes a symbol from the watched data window", "Remove watch",
          "actionWatchRemove", CMD_NO_SYS_VAR)
CMD_ENTRY(280, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+Alt+W", "",
          "", "Add expression via dialog", "Add expression via dialog",
          "actionWatchDialog", CMD_NO_SYS_VAR)
CMD_ENTRY(281, CMDF_RESET_AFTER_EXEC, nullptr,
          "Alt++", "",
          "", "Expands all items", "Expand all",
          "actionExpandAll", CMD_NO_SYS_VAR)
CMD_ENTRY(282, CMDF_RESET_AFTER_EXEC, nullptr,
          "Alt+-", "",
          "", "Collapses all items", "Collapse all",
          "actionCollapseAll", CMD_NO_SYS_VAR)
CMD_ENTRY(283, CMDF_RESET_AFTER_EXEC, nullptr,
          "1", "",
          "", "Shows the value in default representation", "Default format",
          "actionDisplayAsDefault", CMD_NO_SYS_VAR)
CMD_ENTRY(284, CMDF_RESET_AFTER_EXEC, nullptr,
          "2", "",
          "", "Shows the value in hexadecimal representation", "Hexadecimal format",
          "actionDisplayAsHex", CMD_NO_SYS_VAR)
CMD_ENTRY(285, CMDF_RESET_AFTER_EXEC, nullptr,
          "3", "",
          "", "Shows the value in decimal representation", "Decimal format",
          "actionDisplayAsDec", CMD_NO_SYS_VAR)
CMD_ENTRY(286, CMDF_RESET_AFTER_EXEC, nullptr,
          "4", "",
          "", "Shows the value in binary representation", "Binary format",
          "actionDisplayAsBinary", CMD_NO_SYS_VAR)
CMD_ENTRY(287, CMDF_RESET_AFTER_EXEC, nullptr,
          "5", "",
          "", "Shows the value in character representation", "Character format",
          "actionDisplayAsChar", CMD_NO_SYS_VAR)
CMD_ENTRY(288, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Refreshes the selected item", "Refresh item",
          "actionRefreshItem", CMD_NO_SYS_VAR)
CMD_ENTRY(289, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Refreshes all items", "Refresh all",
          "actionRefreshAll", CMD_NO_SYS_VAR)
CMD_ENTRY(290, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Shows or hides the filter bar", "Filter bar",
          "actionToggleFilterBar", CMD_NO_SYS_VAR)
CMD_ENTRY(291, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Shows or hides the total value bar", "Total value bar",
          "actionToggleTotalValueBar", CMD_NO_SYS_VAR)
CMD_ENTRY(292, CMDF_RESET_AFTER_EXEC, nullptr,
          "F3", "",
          "", "Finds the next occurence of the current search string", "Find next occurence",
          "actionSrcFindNext", CMD_NO_SYS_VAR)
CMD_ENTRY(293, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+F3", "",
          "", "Finds the next occurence of the word under the cursor", "Find next occurence",
          "actionSrcFindNextUnderCursor", CMD_NO_SYS_VAR)
CMD_ENTRY(294, CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+F3", "",
          "", "Finds the previous occurence of the current search string", "Find previous occurence",
          "actionSrcFindPrev", CMD_NO_SYS_VAR)
CMD_ENTRY(295, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+Tab", "",
          "", "Shows the next document", "Show next document",
          "actionSrcShowNextDocument", CMD_NO_SYS_VAR)
CMD_ENTRY(296, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+Shift+Tab", "",
          "", "Shows the previous document", "Show previous document",
          "actionSrcShowPrevDocument", CMD_NO_SYS_VAR)
CMD_ENTRY(297, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+L", "",
          "", "Jumps to a line of the document", "Jump to line",
          "actionSrcShowLine", CMD_NO_SYS_VAR)
CMD_ENTRY(298, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+I", "",
          "", "Goes to the header file of the document", "Go to header file",
          "actionSrcGotoHeaderFile", CMD_NO_SYS_VAR)
CMD_ENTRY(299, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+P", "",
          "", "Displays the PC line", "Display pc line",
          "actionSrcShowPC", CMD_NO_SYS_VAR)
CMD_ENTRY(300, CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+F10", "",
          "", "Sets the next statement", "Set next statement",
          "actionSrcSetNextStmnt", CMD_NO_SYS_VAR)
CMD_ENTRY(301, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Sets the next instruction", "Set next instruction",
          "actionSrcSetNextPC", CMD_NO_SYS_VAR)
CMD_ENTRY(302, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+F10", "",
          "", "Runs the program to the current cursor position", "Run to cursor",
          "actionSrcRunToCursor", CMD_NO_SYS_VAR)
CMD_ENTRY(303, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl++", "",
          "", "Expands the selected line", "Expand selected line",
          "actionSrcExpandLine", CMD_NO_SYS_VAR)
CMD_ENTRY(304, CMDF_RESET_AFTER_EXEC, nullptr,
          "Alt++", "",
          "", "Expands all lines", "Expand all lines",
          "actionSrcExpandAllLines", CMD_NO_SYS_VAR)
CMD_ENTRY(305, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+-", "",
          "", "Collapses the selected line", "Collapse selected line",
          "actionSrcCollapseLine", CMD_NO_SYS_VAR)
CMD_ENTRY(306, CMDF_RESET_AFTER_EXEC, nullptr,
          "Alt+-", "",
          "", "Collapses all lines", "Collapse all lines",
          "actionSrcCollapseAllLines", CMD_NO_SYS_VAR)
CMD_ENTRY(307, CMDF_RESET_AFTER_EXEC, nullptr,
          "Alt+Right", "",
          "", "Displays the next cursor position", "Display next cursor position",
          "actionSrcShowNextObsvPoint", CMD_NO_SYS_VAR)
CMD_ENTRY(308, CMDF_RESET_AFTER_EXEC, nullptr,
          "Alt+Left", "",
          "", "Displays the previous cursor position", "Display previous cursor position",
          "actionSrcShowPrevObsvPoint", CMD_NO_SYS_VAR)
CMD_ENTRY(309, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+E", "",
          "", "Displays instruction execution counts", "Show execution counts",
          "actionSrcShowCodeProfile", CMD_NO_SYS_VAR)
CMD_ENTRY(310, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Shows instruction encodings in the source viewer", "Show instruction encodings",
          "actionSrcShowInstEncodings", CMD_NO_SYS_VAR)
CMD_ENTRY(311, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Locks the header bar", "Lock header bar",
          "actionSrcLockHeaderBar", CMD_NO_SYS_VAR)
CMD_ENTRY(312, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+R", "",
          "", "Reset instruction counters", "Reset instruction counters",
          "actionSrcResetCodeProfile", CMD_NO_SYS_VAR)
CMD_ENTRY(313, CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, nullptr,
          "", "__api__ int Break.OnChange(const char* sSymbol);",
          "Symbol", "Sets a data breakpoint that triggers when a symbol changes", "Break on change",
          "actionSrcBreakOnChange", CMD_NO_SYS_VAR)
CMD_ENTRY(314, CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+Shift+G", "__api__ int Source.OpenIncludeFile(const char* sFilePath)",
          "File", "Opens the include file under the cursor", "Open include file",
          "actionSrcOpenIncludeFile", CMD_NO_SYS_VAR)
CMD_ENTRY(315, CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+X", "",
          "", "Cuts the selection to the clipboard", "Cut selection",
          "actionSrcCut", CMD_NO_SYS_VAR)
CMD_ENTRY(316, CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+V", "",
          "", "Pastes the clipboard contents", "Copy to clipboard",
          "actionSrcPaste", CMD_NO_SYS_VAR)
CMD_ENTRY(317, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+G", "",
          "", "Displays a code address within the disassembly window", "Goto address",
          "actionAsmGotoAddr", CMD_NO_SYS_VAR)
CMD_ENTRY(318, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+P", "",
          "", "Displays the PC line", "Goto PC",
          "actionAsmGotoPC", CMD_NO_SYS_VAR)
CMD_ENTRY(319, CMDF_RESET_AFTER_EXEC, nullptr,
          "Alt+Left", "",
          "", "Navigates to the previous waypoint", "Go back",
          "actionAsmGoBack", CMD_NO_SYS_VAR)
CMD_ENTRY(320, CMDF_RESET_AFTER_EXEC, nullptr,
          "Alt+Right", "",
          "", "Navigates to the next waypoint", "Go forward",
          "actionAsmGoForward", CMD_NO_SYS_VAR)
CMD_ENTRY(321, CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+F10", "",
          "", "Sets the next instruction", "Set next instruction",
          "actionAsmSetNextPC", CMD_NO_SYS_VAR)
CMD_ENTRY(322, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+F10", "",
          "", "Runs the program to the current cursor position", "Run to cursor",
          "actionAsmRunToCursor", CMD_NO_SYS_VAR)
CMD_ENTRY(323, CMDF_RESET_AFTER_EXEC, nullptr,
          "Return", "",
          "", "Navigates to the selected branch destination address", "Follow branch",
          "actionAsmShowTargetAddr", CMD_NO_SYS_VAR)
CMD_ENTRY(324, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Show Source Code in Disassembly", "Show source",
          "actionAsmShowSource", CMD_NO_SYS_VAR)
CMD_ENTRY(325, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Show Labels in Disassembly", "Show labels",
          "actionAsmShowLabels", CMD_NO_SYS_VAR)
CMD_ENTRY(326, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+I", "",
          "", "Show Instruction Encodings in Disassembly", "Show instruction encodings",
          "actionAsmShowInstEncodings", CMD_NO_SYS_VAR)
CMD_ENTRY(327, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+E", "",
          "", "Displays instruction execution counts", "Show execution counts",
          "actionAsmShowCodeProfile", CMD_NO_SYS_VAR)
CMD_ENTRY(328, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Show literal loads in pseudo syntax", "Show literal loads in pseudo syntax",
          "actionAsmShowPseudoInsts", CMD_NO_SYS_VAR)
CMD_ENTRY(329, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+R", "",
          "", "Reset instruction counters", "Reset instruction counters",
          "actionAsmResetCodeProfile", CMD_NO_SYS_VAR)
CMD_ENTRY(330, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Assigns a disassembly plugin to the project and loads it", "Load disassembly plugin",
          "actionAsmLoadPlugin", CMD_NO_SYS_VAR)
CMD_ENTRY(331, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Reloads the disassembly plugin(s)", "Reload disassembly plugin(s)",
          "actionAsmReloadPlugins", CMD_NO_SYS_VAR)
CMD_ENTRY(332, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+L", "",
          "", "Shows the call site of the selected function", "Show call site",
          "actionCallGraphShowCallSite", CMD_NO_SYS_VAR)
CMD_ENTRY(333, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+I", "",
          "", "Shows the implementation of the selected function", "Show implementation",
          "actionCallGraphShowImpl", CMD_NO_SYS_VAR)
CMD_ENTRY(334, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+G", "",
          "", "Groups the callees of a function", "Group callees",
          "actionCallGraphGroupCallees", CMD_NO_SYS_VAR)
CMD_ENTRY(335, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+P", "",
          "", "Shows the path with the maximum stack usage", "Show path with max stack usage",
          "actionCallGraphShowMaxPath", CMD_NO_SYS_VAR)
CMD_ENTRY(336, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+R", "",
          "", "Shows only root functions on the top level", "Group by root functions",
          "actionCallGraphGroupByRootFuncs", CMD_NO_SYS_VAR)
CMD_ENTRY(337, CMDF_RESET_AFTER_EXEC, nullptr,
          "Alt+Up", "",
          "", "Scrolls to the top instruction of the function", "Show function top",
          "actionITraceGotoFuncTop", CMD_NO_SYS_VAR)
CMD_ENTRY(338, CMDF_RESET_AFTER_EXEC, nullptr,
          "Alt+Down", "",
          "", "Scrolls to the bottom instruction of the function", "Show function bottom",
          "actionITraceGotoFuncBottom", CMD_NO_SYS_VAR)
CMD_ENTRY(339, CMDF_RESET_AFTER_EXEC, nullptr,
          "Alt+Home", "",
          "", "Scrolls to the top instruction of the trace block", "Show trace block top",
          "actionITraceGotoBlockTop", CMD_NO_SYS_VAR)
CMD_ENTRY(340, CMDF_RESET_AFTER_EXEC, nullptr,
          "Alt+End", "",
          "", "Scrolls to the bottom instruction of the trace block", "Show trace block bottom",
          "actionITraceGotoBlockBottom", CMD_NO_SYS_VAR)
CMD_ENTRY(341, CMDF_RESET_AFTER_EXEC, nullptr,
          "Alt++", "",
          "", "Expand all functions", "Expand all functions",
          "actionITraceExpandAll", CMD_NO_SYS_VAR)
CMD_ENTRY(342, CMDF_RESET_AFTER_EXEC, nullptr,
          "Alt+-", "",
          "", "Collapse all functions", "Collapse all functions",
          "actionITraceCollapseAll", CMD_NO_SYS_VAR)
CMD_ENTRY(343, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Show instruction encodings", "Show instruction encodings",
          "actionITraceShowInstEnc", CMD_NO_SYS_VAR)
CMD_ENTRY(344, CMDF_RESET_AFTER_EXEC, nullptr,
          "R", "",
          "", "Toggle time reference point", "Toggle time reference",
          "actionITraceToggleTimeRef", CMD_NO_SYS_VAR)
CMD_ENTRY(345, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Clear all time reference points", "Clear all time references",
          "actionITraceClearTimeRefs", CMD_NO_SYS_VAR)
CMD_ENTRY(346, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Goto time reference point", "Go to time reference",
          "actionITraceGotoTimeRef", CMD_NO_SYS_VAR)
CMD_ENTRY(347, CMDF_RESET_AFTER_EXEC, nullptr,
          "F3", "",
          "", "Finds the next occurence of the current search string", "Find next occurence",
          "actionITraceFindNext", CMD_NO_SYS_VAR)
CMD_ENTRY(348, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+F3", "",
          "", "Finds the next occurence of the selected text", "Find next occurence",
          "actionITraceFindNextUnderCursor", CMD_NO_SYS_VAR)
CMD_ENTRY(349, CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+F3", "",
          "", "Finds the previous occurence of the current search string", "Find previous occurence",
          "actionITraceFindPrev", CMD_NO_SYS_VAR)
CMD_ENTRY(350, CMDF_ECHOED | CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC | CMDF_ECHO_AFTER_EXEC, nullptr,
          "Ctrl+Q", "__api__ int Trace.SetSyncWithCode (int OnOff);",
          "On", "Sync itrace with code windows", "Sync itrace with code windows",
          "actionITraceSetSyncWithCode", CMD_NO_SYS_VAR)
CMD_ENTRY(351, CMDF_MAY_REPEAT | CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+G", "__api__ int DataGraph.Add (const char* sExpression);",
          "Expression", "Adds a symbol to the data sampling window", "Add to data sampling",
          "actionDataGraphAdd", CMD_NO_SYS_VAR)
CMD_ENTRY(352, CMDF_RESET_AFTER_EXEC, nullptr,
          "Del", "",
          "", "Removes the selected symbol from data sampling", "Remove from data sampling",
          "actionDataGraphRemove", CMD_NO_SYS_VAR)
CMD_ENTRY(353, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+R", "",
          "", "Resets all code profile data", "Resets all code profile data",
          "actionCPReset", CMD_NO_SYS_VAR)
CMD_ENTRY(354, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Displays code load statistics", "Display load statistic",
          "actionCPShowLoad", CMD_NO_SYS_VAR)
CMD_ENTRY(355, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Displays code coverage statistics", "Display coverage statistic",
          "actionCPShowCoverage", CMD_NO_SYS_VAR)
CMD_ENTRY(356, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Group functions into source file nodes", "Group functions",
          "actionCPGroupBySrcFile", CMD_NO_SYS_VAR)
CMD_ENTRY(357, CMDF_RESET_AFTER_EXEC, nullptr,
          "Del", "",
          "", "Sets or unsets the filters on the selected item", "Toggle filters",
          "actionCPToggleFilters", CMD_NO_SYS_VAR)
CMD_ENTRY(358, CMDF_RESET_AFTER_EXEC, nullptr,
          "Alt+Del", "",
          "", "Clears all filters", "Clear all filters",
          "actionCPRemoveAllFilters", CMD_NO_SYS_VAR)
CMD_ENTRY(359, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Opens the selected document within the source viewer", "Open document",
          "actionCPFileOpen", CMD_NO_SYS_VAR)
CMD_ENTRY(360, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Shows the list of active filters", "Show filters",
          "actionCPShowFilters", CMD_NO_SYS_VAR)
CMD_ENTRY(361, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Shows the code profile within the source viewer", "Show code profile in source",
          "actionCPShowInSource", CMD_NO_SYS_VAR)
CMD_ENTRY(362, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Shows the code profile within the disassembly window", "Show code profile in disassembly",
          "actionCPShowInDisassembly", CMD_NO_SYS_VAR)
CMD_ENTRY(363, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Exclude selected item from coverage", "Exclude from coverage",
          "actionCPExcludeFromCov", CMD_NO_SYS_VAR)
CMD_ENTRY(364, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Exclude selected item from load", "Exclude from load",
          "actionCPExcludeFromLoad", CMD_NO_SYS_VAR)
CMD_ENTRY(365, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Respect filters when sorting", "Sorting with filter",
          "actionCPSortWithFilter", CMD_NO_SYS_VAR)
CMD_ENTRY(366, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Show load relative to parent", "Parent-relative load",
          "actionCPParentRelativeLoad", CMD_NO_SYS_VAR)
CMD_ENTRY(367, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Display Command List", "List commands",
          "actionConsoleHelp", CMD_NO_SYS_VAR)
CMD_ENTRY(368, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Shows time stamps in the console", "Show time stamps",
          "actionConsoleShowTimestamps", CMD_NO_SYS_VAR)
CMD_ENTRY(369, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Shows the current frame on top", "Current frame on top",
          "actionCallstackCurrFrameOnTop", CMD_NO_SYS_VAR)
CMD_ENTRY(370, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Shows the parameter names of the call frames", "Show parameter names",
          "actionCallstackShowParamNames", CMD_NO_SYS_VAR)
CMD_ENTRY(371, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Shows the parameter values of the call frames", "Show parameter values",
          "actionCallstackShowParamValues", CMD_NO_SYS_VAR)
CMD_ENTRY(372, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Shows the parameter types of the call frames", "Show parameter types",
          "actionCallstackShowParamTypes", CMD_NO_SYS_VAR)
CMD_ENTRY(373, CMDF_RESET_AFTER_EXEC, nullptr,
          "F9", "",
          "", "Sets a breakpoint at the selected line or the given command argument", "Set breakpoint",
          "actionBPSet", CMD_NO_SYS_VAR)
CMD_ENTRY(374, CMDF_RESET_AFTER_EXEC, nullptr,
          "F9", "",
          "", "Clears a breakpoint at the selected line or the given command argument", "Clear breakpoint",
          "actionBPClear", CMD_NO_SYS_VAR)
CMD_ENTRY(375, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+F9", "",
          "", "Enables a breakpoint at the selected line or the given command argument", "Enable breakpoint",
          "actionBPEnable", CMD_NO_SYS_VAR)
CMD_ENTRY(376, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+F9", "",
          "", "Disables a breakpoint at the selected line or the given command argument", "Disable breakpoint",
          "actionBPDisable", CMD_NO_SYS_VAR)
CMD_ENTRY(377, CMDF_RESET_AFTER_EXEC, nullptr,
          "F8", "",
          "", "Edits a breakpoint at the selected line or the given command argument", "Edit breakpoint",
          "actionBPEditDialog", CMD_NO_SYS_VAR)
CMD_ENTRY(378, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+Alt+B", "",
          "", "Displays a breakpoint dialog", "Open breakpoint dialog",
          "actionBPSetDialog", CMD_NO_SYS_VAR)
CMD_ENTRY(379, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Clears all breakpoints", "Clear all breakpoints",
          "actionBPClearAllBP", CMD_NO_SYS_VAR)
CMD_ENTRY(380, CMDF_RESET_AFTER_EXEC, nullptr,
          "F9", "",
          "", "Sets a data breakpoint on the selected variable", "Set data breakpoint",
          "actionBPSetWP", CMD_NO_SYS_VAR)
CMD_ENTRY(381, CMDF_RESET_AFTER_EXEC, nullptr,
          "F9", "",
          "", "Clears the selected data breakpoint", "Clear data breakpoint",
          "actionBPClearWP", CMD_NO_SYS_VAR)
CMD_ENTRY(382, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+F9", "",
          "", "Enables the selected data breakpoint", "Enable data breakpoint",
          "actionBPEnableWP", CMD_NO_SYS_VAR)
CMD_ENTRY(383, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+F9", "",
          "", "Disables the selected data breakpoint", "Disable data breakpoint",
          "actionBPDisableWP", CMD_NO_SYS_VAR)
CMD_ENTRY(384, CMDF_RESET_AFTER_EXEC, nullptr,
          "F8", "",
          "", "Edits the selected data breakpoint", "Edit data breakpoint",
          "actionBPEditDialogWP", CMD_NO_SYS_VAR)
CMD_ENTRY(385, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+Alt+D", "",
          "", "Shows the data breakpoint dialog", "Open data breakpoint dialog",
          "actionBPSetDialogWP", CMD_NO_SYS_VAR)
CMD_ENTRY(386, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Clears all data breakpoints", "Clear all data breakpoints",
          "actionBPClearAllWP", CMD_NO_SYS_VAR)
CMD_ENTRY(387, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Set start tracepoint", "Set start tracepoint",
          "actionBPSetStartTP", CMD_NO_SYS_VAR)
CMD_ENTRY(388, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Clear start tracepoint", "Clear start tracepoint",
          "actionBPClearStartTP", CMD_NO_SYS_VAR)
CMD_ENTRY(389, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+F9", "",
          "", "Enable start tracepoint", "Enable start tracepoint",
          "actionBPEnableStartTP", CMD_NO_SYS_VAR)
CMD_ENTRY(390, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+F9", "",
          "", "Disable start tracepoint", "Disable start tracepoint",
          "actionBPDisableStartTP", CMD_NO_SYS_VAR)
CMD_ENTRY(391, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Set stop tracepoint", "Set stop tracepoint",
          "actionBPSetStopTP", CMD_NO_SYS_VAR)
CMD_ENTRY(392, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Clear stop tracepoint", "Clear stop tracepoint",
          "actionBPClearStopTP", CMD_NO_SYS_VAR)
CMD_ENTRY(393, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+F9", "",
          "", "Enable stop tracepoint", "Enable stop tracepoint",
          "actionBPEnableStopTP", CMD_NO_SYS_VAR)
CMD_ENTRY(394, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+F9", "",
          "", "Disable stop tracepoint", "Disable stop tracepoint",
          "actionBPDisableStopTP", CMD_NO_SYS_VAR)
CMD_ENTRY(395, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+Alt+E", "",
          "", "Open tracepoint dialog", "Open tracepoint dialog",
          "actionBPSetDialogTP", CMD_NO_SYS_VAR)
CMD_ENTRY(396, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Clear all tracepoints", "Clear all tracepoints",
          "actionBPClearAllTP", CMD_NO_SYS_VAR)
CMD_ENTRY(397, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+Shift+F9", "",
          "", "Enables all breakpoints", "Enable all breakpoints",
          "actionBPEnableAll", CMD_NO_SYS_VAR)
CMD_ENTRY(398, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+Shift+F9", "",
          "", "Disables all breakpoints", "Disable all breakpoints",
          "actionBPDisableAll", CMD_NO_SYS_VAR)
CMD_ENTRY(399, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Sets the selected vector catch", "Set vector catch",
          "actionBPSetVC", CMD_NO_SYS_VAR)
CMD_ENTRY(400, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Clears the selected vector catch", "Clear vector catch",
          "actionBPClearVC", CMD_NO_SYS_VAR)
CMD_ENTRY(401, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Clears all vector catches", "Clear all vector catches",
          "actionBPClearAllVC", CMD_NO_SYS_VAR)
CMD_ENTRY(402, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Toggles the vector catch pane", "Toggle vector catch pane",
          "actionBPToggleViewVC", CMD_NO_SYS_VAR)
CMD_ENTRY(403, CMDF_RESET_AFTER_EXEC, nullptr,
          "Return", "",
          "", "Shows the selected result in the source viewer", "Show result",
          "actionFindResultsShow", CMD_NO_SYS_VAR)
CMD_ENTRY(404, CMDF_RESET_AFTER_EXEC, nullptr,
          "F3", "",
          "", "Shows the next result in the source viewer", "Show next result",
          "actionFindResultsShowNext", CMD_NO_SYS_VAR)
CMD_ENTRY(405, CMDF_RESET_AFTER_EXEC, nullptr,
          "Shift+F3", "",
          "", "Shows the previous result in the source viewer", "Show previous result",
          "actionFindResultsShowPrev", CMD_NO_SYS_VAR)
CMD_ENTRY(406, CMDF_RESET_AFTER_EXEC, nullptr,
          "Del", "",
          "", "Removes the selected symbol", "Remove symbol",
          "actionSymRemove", CMD_NO_SYS_VAR)
CMD_ENTRY(407, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Fills the window automatically with the symbols in scope", "Auto mode",
          "actionSymAutoMode", CMD_NO_SYS_VAR)
CMD_ENTRY(408, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Shows the member functions of classes", "Show member functions",
          "actionSymShowMemberFuncs", CMD_NO_SYS_VAR)
CMD_ENTRY(409, CMDF_RESET_AFTER_EXEC, nullptr,
          "Return", "",
          "", "Opens a source document", "Open source document",
          "actionSrcFilesOpen", CMD_NO_SYS_VAR)
CMD_ENTRY(410, CMDF_RESET_AFTER_EXEC, nullptr,
          "+", "",
          "", "Zoom in", "Zoom in",
          "actionMemUsageZoomIn", CMD_NO_SYS_VAR)
CMD_ENTRY(411, CMDF_RESET_AFTER_EXEC, nullptr,
          "-", "",
          "", "Zoom out", "Zoom out",
          "actionMemUsageZoomOut", CMD_NO_SYS_VAR)
CMD_ENTRY(412, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Fit All Regions", "Fit all regions",
          "actionMemUsageShowAll", CMD_NO_SYS_VAR)
CMD_ENTRY(413, CMDF_RESET_AFTER_EXEC, nullptr,
          "Ctrl+G", "",
          "", "Goto", "Goto",
          "actionMemUsageGotoDialog", CMD_NO_SYS_VAR)
CMD_ENTRY(414, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Edit Regions...", "Edit regions...",
          "actionMemUsageEditSegments", CMD_NO_SYS_VAR)
CMD_ENTRY(415, CMDF_RESET_AFTER_EXEC, nullptr,
          "Alt+Shift++", "",
          "", "Adds an item to the window", "Add",
          "actionWinAdd", CMD_NO_SYS_VAR)
CMD_ENTRY(416, CMDF_RESET_AFTER_EXEC, nullptr,
          "Alt+Del", "",
          "", "Clears the window", "Clear",
          "actionWinClear", CMD_NO_SYS_VAR)
CMD_ENTRY(417, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Shows or hides the tool bar of the window", "Show/hide the toolbar",
          "actionWinShowToolbar", CMD_NO_SYS_VAR)
CMD_ENTRY(418, CMDF_RESET_AFTER_EXEC, nullptr,
          "", "",
          "", "Exports the window contents", "Export window contents",
          "actionWinExport", CMD_NO_SYS_VAR)
CMD_ENTRY(419, CMDF_RESET_AFTER_EXEC, nullptr,
          "Alt+1", "",
          "", "Shows values in data type-dependent representation", "Default format",
          "actionWinSetDisplayFormatAuto", CMD_NO_SYS_VAR)
CMD_ENTRY(420, CMDF_RESET_AFTER_EXEC, nullptr,
          "Alt+4", "",
          "", "Shows values in binary representation", "Binary format",
          "actionWinSetDisplayFormatBinary", CMD_NO_SYS_VAR)
CMD_ENTRY(421, CMDF_RESET_AFTER_EXEC, nullptr,
          "Alt+5", "",
          "", "Shows values in character representation", "Character format",
          "actionWinSetDisplayFormatChar", CMD_NO_SYS_VAR)
CMD_ENTRY(422, CMDF_RESET_AFTER_EXEC, nullptr,
          "Alt+3", "",
          "", "Shows values in decimal representation", "Decimal format",
          "actionWinSetDisplayFormatDec", CMD_NO_SYS_VAR)
CMD_ENTRY(423, CMDF_RESET_AFTER_EXEC, nullptr,
          "Alt+2", "",
          "", "Shows values in hexadecimal representation", "Hexadecimal format",
          "actionWinSetDisplayFormatHex", CMD_NO_SYS_VAR)
// clang-format on
