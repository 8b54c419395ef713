// zbplatform_ui collects the widget-side helpers; its sources join from platform/ui.
