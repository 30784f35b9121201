# The files of this page, relative to its folder.
set(KR_PAGE_SOURCES
    clipboardfilterproxy.cpp
    clipboardfilterproxy.h
    clipboardhistorymodel.cpp
    clipboardhistorymodel.h
    clipboardhistorypanel.cpp
    clipboardhistorypanel.h
    clipboardtexts.cpp
    clipboardtexts.h)
