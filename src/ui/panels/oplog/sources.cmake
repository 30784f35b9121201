# The files of this page, relative to its folder.
set(KR_PAGE_SOURCES
    oplogtexts.cpp
    oplogtexts.h
    operationlogmodel.cpp
    operationlogmodel.h
    operationlogpanel.cpp
    operationlogpanel.h
    operationlogpanel_undo.cpp)
