# The files of this page, relative to its folder.
set(KR_PAGE_SOURCES
    mcpserverpanel.cpp
    mcpserverpanel.h
    mcpserverpanel_actions.cpp
    mcpsetuptexts.cpp
    mcpsetuptexts.h)
