# The files of this page, relative to its folder.
set(KR_PAGE_SOURCES
    startupfilterproxy.cpp
    startupfilterproxy.h
    startupicons.cpp
    startupicons.h
    startupmodel.cpp
    startupmodel.h
    startuppanel.cpp
    startuppanel.h
    startuppanel_actions.cpp
    startuptexts.cpp
    startuptexts.h)
