import './styles/base.css';
import './styles/sidebar.css';
import './styles/agents.css';
import { mount } from './mount';

mount();
