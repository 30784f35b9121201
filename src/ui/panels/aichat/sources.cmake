# The files of this page, relative to its folder.
set(KR_PAGE_SOURCES
    aichatconversation.h
    aichatpanel.cpp
    aichatpanel.h
    aichatpanel_ask.cpp
    aichatpanel_bubbles.cpp
    aichatpanel_inspection.cpp
    aichatpanel_sessions.cpp
    aichatprompts.cpp
    aichatprompts.h
    aichattexts.cpp
    aichattexts.h
    aimodelbutton.cpp
    aimodelbutton.h)
